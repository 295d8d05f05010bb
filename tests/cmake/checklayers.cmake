# The layer check of the build (cmake/layers.cmake), tried on a project of
# its own and on a tree of sources: what a layer may link and include
# passes, anything more fails with the library or the source named.
# Run as: cmake -DQRX_SOURCE_DIR=<source> -DWORK=<scratch folder> -P checklayers.cmake
cmake_minimum_required(VERSION 3.22)

set(failures)

# configure(<name> <expected: ok|fails> <text the output must hold> [-Dvar=value...])
function(configure name expected text)
    set(build ${WORK}/${name})
    file(REMOVE_RECURSE ${build})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/layers -B ${build}
                -DQRX_SOURCE_DIR=${QRX_SOURCE_DIR} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(said "${out}${err}")
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(expected STREQUAL "ok" AND NOT result EQUAL 0)
        set(failures "${failures}\n${name}: refused: ${said}" PARENT_SCOPE)
    elseif(expected STREQUAL "fails" AND result EQUAL 0)
        set(failures "${failures}\n${name}: accepted" PARENT_SCOPE)
    elseif(NOT said MATCHES "${text}")
        set(failures "${failures}\n${name}: no \"${text}\" in: ${said}" PARENT_SCOPE)
    endif()
endfunction()

configure(allowed ok "Generating done")
configure(qt-module-more fails "high links Qt6::Network" -DHIGH_EXTRA=Qt6::Network)
configure(layer-above fails "low links high" -DLOW_EXTRA=high)
configure(private-link fails "mid links Qt6::Network" -DMID_PRIVATE=Qt6::Network)
configure(system-library fails "low links m" -DLOW_EXTRA=m)

# The includes: a tree of two layers, `model` beneath `views`.
# includes(<name> <expected> <text> <file in the tree> <its contents>)
function(includes name expected text file contents)
    set(tree ${WORK}/tree-${name})
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/model/state.h "#pragma once\n")
    file(WRITE ${tree}/views/window.h "#pragma once\n#include \"model/state.h\"\n")
    file(WRITE ${tree}/${file} "${contents}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DRULES=model:model;views:views,model" -DSOURCE_DIR=${tree}
                -P ${QRX_SOURCE_DIR}/cmake/layerincludes.cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(said "${out}${err}")
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(expected STREQUAL "ok" AND NOT result EQUAL 0)
        set(failures "${failures}\n${name}: refused: ${said}" PARENT_SCOPE)
    elseif(expected STREQUAL "fails" AND (result EQUAL 0 OR NOT said MATCHES "${text}"))
        set(failures "${failures}\n${name}: not refused as \"${text}\": ${said}" PARENT_SCOPE)
    endif()
endfunction()

includes(beneath ok "" model/clock.cpp "#include \"model/state.h\"\n#include <QString>\n")
includes(above fails "model/clock.cpp: #include \"views/window.h\"" model/clock.cpp
         "#include \"model/state.h\"\n#include \"views/window.h\"\n")
includes(spaced fails "model/deep/x.h" model/deep/x.h "  #  include \"views/window.h\"\n")
includes(commented-out ok "" model/x.cpp "// #include \"views/window.h\"\n")
includes(not-a-folder ok "" model/x.cpp "#include \"generated/x.h\"\n#include \"x.h\"\n")

if(failures)
    message(FATAL_ERROR "The layer check let through or refused wrongly:${failures}")
endif()
message(STATUS "The layer check holds")
