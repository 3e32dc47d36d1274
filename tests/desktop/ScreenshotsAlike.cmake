# Draws the screenshots twice, once as the machine is and once under a font
# configuration and Qt settings that would change every picture (hinting,
# subpixel order, no antialiasing, a serif default, scaling, another style),
# and checks that every picture is the same bytes. Run as
#   cmake -DDESKTOP=<rpadmin-desktop> -DSAMPLE=<sales.json> -DDIR=<scratch> -P ScreenshotsAlike.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/plain ${DIR}/odd)
file(WRITE ${DIR}/odd.conf [=[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="rgba" mode="assign"><const>rgb</const></edit>
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
  </match>
  <alias binding="strong"><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
]=])
execute_process(COMMAND ${DESKTOP} --screenshots ${DIR}/plain ${SAMPLE} RESULT_VARIABLE plain
                ERROR_VARIABLE plainError)
execute_process(COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${DIR}/odd.conf QT_SCALE_FACTOR=1.5
                        QT_STYLE_OVERRIDE=windows
                        ${DESKTOP} --screenshots ${DIR}/odd ${SAMPLE}
                RESULT_VARIABLE odd ERROR_VARIABLE oddError)
if(NOT plain EQUAL 0 OR NOT odd EQUAL 0)
  message(FATAL_ERROR "the screenshots were not drawn: ${plain} ${plainError} / ${odd} ${oddError}")
endif()
file(GLOB pictures RELATIVE ${DIR}/plain ${DIR}/plain/*.png)
list(LENGTH pictures count)
if(count LESS 9)
  message(FATAL_ERROR "only ${count} pictures drawn: ${pictures}")
endif()
foreach(picture ${pictures})
  file(SHA256 ${DIR}/plain/${picture} a)
  file(SHA256 ${DIR}/odd/${picture} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${picture} is drawn otherwise under other font settings")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
