# Fails on a source file that clang-format would change; names the files.
# Run as: cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<checkout> -P check_format.cmake
cmake_minimum_required(VERSION 3.25)

set(sources "")
foreach(folder decoding link platform window tests bench)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

set(unformatted "")
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${source}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    list(APPEND unformatted ${name})
  endif()
endforeach()

list(LENGTH sources checked)
if(unformatted)
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "Not in the style of .clang-format (run clang-format -i on them):\n  ${names}")
endif()
message(STATUS "${checked} source files formatted")
