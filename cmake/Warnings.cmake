# Warnings and sanitizers applied to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
if(RPADMIN_WERROR)
  add_compile_options(-Werror)
endif()
if(RPADMIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RPADMIN_FUZZ)
  # Every library is instrumented for coverage; only the harnesses link
  # libFuzzer's main.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RPADMIN_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# Collects the sources of one folder. Folders are small libraries; a new file
# needs no edit of the build.
function(rp_folder_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    # A folder still being written: keep the target valid.
    string(MAKE_C_IDENTIFIER "${dir}" tag)
    set(srcs ${CMAKE_BINARY_DIR}/empty/${tag}.cpp)
    if(NOT EXISTS ${srcs})
      file(WRITE ${srcs} "// No sources yet.\n")
    endif()
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# One test executable per component folder, registered with CTest.
function(rp_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rp_testsupport)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "RPADMIN_TEST_MODE=1")
endfunction()
