# Builds the layer check targets one after the other: the file that keeps to its layer must
# compile, and each file that reaches above its layer must fail for that reason alone.
function(build target)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

build(layer_check_right_way)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "A file keeping to its layer did not compile:\n${output}")
endif()

foreach(check "layer_check_wrong_way|engine/BrixScript.h: No such file"
              "layer_check_widget_below_shell|QWidget: No such file")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 target)
    list(GET check 1 expected)
    build(${target})
    if(result EQUAL 0)
        message(FATAL_ERROR "${target} compiled, but it includes above its layer")
    endif()
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "${target} failed for another reason than its include:\n${output}")
    endif()
endforeach()

# formats sit above records in the line, so their include view alone would let them reach
# the database; they stay plain formats: no records, engine or jobs include.
function(upward_includes file out)
    file(STRINGS ${file} found REGEX "#include \"(records|engine|jobs)/")
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

upward_includes(${CMAKE_CURRENT_LIST_DIR}/FormatReachingUp.h found)
if(NOT found)
    message(FATAL_ERROR "The formats check missed the include of FormatReachingUp.h")
endif()
file(GLOB formats ${SRC_DIR}/formats/*.h ${SRC_DIR}/formats/*.cpp)
if(NOT formats)
    message(FATAL_ERROR "No formats found under ${SRC_DIR}/formats")
endif()
foreach(file IN LISTS formats)
    upward_includes(${file} found)
    if(found)
        message(FATAL_ERROR "${file} includes above the formats: ${found}")
    endif()
endforeach()
message(STATUS "layers: 1 passed, 2 refused; formats include neither records, engine nor jobs")
