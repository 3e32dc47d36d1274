# Writes the manual page the program makes of its help texts. Run as
#   cmake -DPROGRAM=<rpadmin> -DOUTPUT=<rpadmin.1> -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --man-page OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${PROGRAM} --man-page failed: ${status}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
