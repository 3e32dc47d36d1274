# Fails when a source of a declared folder includes a project header from a
# folder it does not declare. Run as
#   cmake -DROOT=<source tree> -DRULES=<folder-rules.cmake> -P CheckIncludes.cmake
# RULES sets RP_FOLDERS and, for each folder, RP_DEPENDS_<folder as C name>.
include(${RULES})

set(faults "")
foreach(folder ${RP_FOLDERS})
  string(MAKE_C_IDENTIFIER "${folder}" tag)
  set(allowed ${folder} ${RP_DEPENDS_${tag}})
  file(GLOB sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue() # a header of the same folder, named without it
      endif()
      string(REGEX REPLACE "/[^/]+$" "" dir "${header}")
      set(ok FALSE)
      foreach(a ${allowed})
        if(dir STREQUAL a OR dir MATCHES "^${a}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH name ${ROOT} ${source})
        list(JOIN allowed ", " declared)
        string(APPEND faults "${name} includes ${header}, but ${folder} declares only: ${declared}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across undeclared folders:\n${faults}")
endif()
list(LENGTH RP_FOLDERS count)
message(STATUS "The includes of ${count} folders follow their declarations")
