# Runs rcc on the icon collection in both tree formats and writes the four
# tables (data, names, tree v1, tree v2) as C++ definitions to OUT.
#   cmake -DRCC=... -DQRC=res/icons.qrc -DROOT=<source root> -DOUT=... -P icon_tables.cmake
# The collection names its files "res/...", relative to the source root, so
# rcc reads it from stdin with the source root as working directory.

foreach(var RCC QRC ROOT OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "icon_tables.cmake: ${var} is not set")
    endif()
endforeach()

function(run_rcc version out_var)
    execute_process(
        COMMAND ${RCC} --format-version ${version} --no-compress -
        INPUT_FILE ${QRC}
        WORKING_DIRECTORY ${ROOT}
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "rcc --format-version ${version} failed (${result}): ${errors}")
    endif()
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# The body of `static const unsigned char NAME[] = { ... };`, without rcc's comments.
function(extract_array source name out_var)
    string(FIND "${source}" "static const unsigned char ${name}[] = {" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "rcc output has no table ${name}")
    endif()
    string(SUBSTRING "${source}" ${start} -1 rest)
    string(FIND "${rest}" "{" open)
    string(FIND "${rest}" "};" close)
    math(EXPR first "${open} + 1")
    math(EXPR length "${close} - ${first}")
    string(SUBSTRING "${rest}" ${first} ${length} body)
    string(REGEX REPLACE "//[^\n]*" "" body "${body}")
    string(REGEX REPLACE "[ \t\r\n]+" "" body "${body}")
    string(REGEX REPLACE "," ",\n" body "${body}")
    if(body STREQUAL "")
        message(FATAL_ERROR "rcc table ${name} is empty")
    endif()
    set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

run_rcc(1 v1)
run_rcc(2 v2)
extract_array("${v2}" qt_resource_data data)
extract_array("${v2}" qt_resource_name names)
extract_array("${v1}" qt_resource_struct tree_v1)
extract_array("${v2}" qt_resource_struct tree_v2)
# Both formats must agree on data and names, or the two trees point at different bytes.
extract_array("${v1}" qt_resource_data data_v1)
extract_array("${v1}" qt_resource_name names_v1)
if(NOT data STREQUAL data_v1 OR NOT names STREQUAL names_v1)
    message(FATAL_ERROR "rcc wrote different data or names for the two tree formats")
endif()

set(text "// Generated from res/icons.qrc by rcc; do not edit.\n")
foreach(pair "qt_resource_data;data" "qt_resource_name;names"
             "qt_resource_struct_v1;tree_v1" "qt_resource_struct_v2;tree_v2")
    list(GET pair 0 name)
    list(GET pair 1 var)
    string(APPEND text "const unsigned char ${name}[] = {\n${${var}}\n};\n")
endforeach()

file(WRITE ${OUT} "${text}")
