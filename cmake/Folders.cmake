# Every library folder declares the folders its sources may include. The
# build links each folder by its declaration, and the test FolderIncludes
# checks every include against it, so the declared dependencies are the true
# ones. A declared dependency names a folder (host/model) or a whole layer
# (host).
function(rp_folder folder)
  cmake_parse_arguments(F "" "" "DEPENDS" ${ARGN})
  string(MAKE_C_IDENTIFIER "${folder}" tag)
  set_property(GLOBAL APPEND PROPERTY RP_FOLDERS "${folder}")
  set_property(GLOBAL PROPERTY RP_FOLDER_DEPENDS_${tag} "${F_DEPENDS}")
endfunction()

# Links `target` with the targets of the folders `folder` declares: host/model
# is the target host_model, platform is platform.
function(rp_link_declared target folder)
  string(MAKE_C_IDENTIFIER "${folder}" tag)
  get_property(deps GLOBAL PROPERTY RP_FOLDER_DEPENDS_${tag})
  foreach(dep ${deps})
    string(MAKE_C_IDENTIFIER "${dep}" dep_target)
    target_link_libraries(${target} PUBLIC ${dep_target})
  endforeach()
endfunction()

# Writes the declarations for the check and registers it with CTest.
function(rp_add_folder_check)
  get_property(folders GLOBAL PROPERTY RP_FOLDERS)
  set(rules "set(RP_FOLDERS \"${folders}\")\n")
  foreach(folder ${folders})
    string(MAKE_C_IDENTIFIER "${folder}" tag)
    get_property(deps GLOBAL PROPERTY RP_FOLDER_DEPENDS_${tag})
    string(APPEND rules "set(RP_DEPENDS_${tag} \"${deps}\")\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/folder-rules.cmake "${rules}")
  add_test(NAME FolderIncludes
           COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
                   -DRULES=${CMAKE_BINARY_DIR}/folder-rules.cmake
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake)
endfunction()

# Makes the object library `target` (built only when asked) of one source per
# header of `folders`, each including its header alone, so that a header that
# leans on what its includer included first fails to compile. Linked with
# `ARGN` for their include directories. The test HeadersStandAlone builds it.
function(rp_add_header_check target)
  cmake_parse_arguments(H "" "" "FOLDERS;LINK" ${ARGN})
  set(srcs "")
  foreach(folder ${H_FOLDERS})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${headers})
      string(MAKE_C_IDENTIFIER "${header}" tag)
      set(src ${CMAKE_BINARY_DIR}/headers-alone/${tag}.cpp)
      set(text "#include \"${header}\"\n")
      if(EXISTS ${src})
        file(READ ${src} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${src} "${text}")
      endif()
      list(APPEND srcs ${src})
    endforeach()
  endforeach()
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${H_LINK})
  set_property(GLOBAL APPEND PROPERTY RP_HEADER_CHECKS ${target})
endfunction()

# Registers the test that builds every header check made so far.
function(rp_add_header_test)
  get_property(targets GLOBAL PROPERTY RP_HEADER_CHECKS)
  set(args "")
  foreach(t ${targets})
    list(APPEND args --target ${t})
  endforeach()
  add_test(NAME HeadersStandAlone COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} ${args})
endfunction()
