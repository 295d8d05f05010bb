# The layers are checked by the build. Each layer's library may link only
# the layers beneath it and the Qt modules its rule names; each folder may
# include only its own headers and those of the layers beneath it. A library
# that links more fails the configure; a source that includes more fails the
# build (the target qrx_layer_includes, built with everything).

# qrx_layer(<library> [FOLDER <folder>] [LAYERS <libraries beneath>...] QT <Qt modules>...
#           [LIBS <other libraries it may link>...])
# declares a layer; the layers beneath it are declared first. A library
# without a folder shares its folder with another.
function(qrx_layer library)
    cmake_parse_arguments(L "" "FOLDER" "LAYERS;QT;LIBS" ${ARGN})
    set(allowed ${L_LAYERS} ${L_LIBS})
    foreach(module ${L_QT})
        list(APPEND allowed Qt6::${module})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QRX_LAYER_LIBRARIES ${library})
    set_property(GLOBAL PROPERTY QRX_LAYER_ALLOWED_${library} ${allowed})
    if(L_FOLDER)
        set_property(GLOBAL APPEND PROPERTY QRX_LAYER_FOLDERS ${L_FOLDER})
        set(folders ${L_FOLDER})
        foreach(beneath ${L_LAYERS})
            get_property(folder GLOBAL PROPERTY QRX_LAYER_FOLDER_OF_${beneath})
            list(APPEND folders ${folder})
        endforeach()
        list(REMOVE_DUPLICATES folders)
        set_property(GLOBAL PROPERTY QRX_LAYER_FOLDER_OF_${library} ${L_FOLDER})
        set_property(GLOBAL PROPERTY QRX_LAYER_INCLUDES_${L_FOLDER} ${folders})
    endif()
endfunction()

# What a library links, directly: for everything that uses it and for
# itself. A static library's private links show as $<LINK_ONLY:...>.
function(qrx_linked_items library out)
    get_target_property(public ${library} INTERFACE_LINK_LIBRARIES)
    get_target_property(private ${library} LINK_LIBRARIES)
    set(items)
    foreach(item IN LISTS public private)
        if(item MATCHES "NOTFOUND$" OR item STREQUAL "")
            continue()
        endif()
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        list(APPEND items ${item})
    endforeach()
    list(REMOVE_DUPLICATES items)
    set(${out} ${items} PARENT_SCOPE)
endfunction()

# Checks every layer's links (at the end of the configure, once all targets
# are known) and adds the include check to the build.
function(qrx_check_layers)
    get_property(libraries GLOBAL PROPERTY QRX_LAYER_LIBRARIES)
    set(faults)
    foreach(library ${libraries})
        if(NOT TARGET ${library})
            list(APPEND faults "${library}: no such library")
            continue()
        endif()
        get_property(allowed GLOBAL PROPERTY QRX_LAYER_ALLOWED_${library})
        qrx_linked_items(${library} items)
        foreach(item ${items})
            if(NOT item IN_LIST allowed)
                list(APPEND faults "${library} links ${item} (it may link: ${allowed})")
            endif()
        endforeach()
    endforeach()
    if(faults)
        list(JOIN faults "\n  " text)
        message(FATAL_ERROR "A layer links more than it may:\n  ${text}")
    endif()

    get_property(folders GLOBAL PROPERTY QRX_LAYER_FOLDERS)
    set(rules)
    set(sources)
    foreach(folder ${folders})
        get_property(includes GLOBAL PROPERTY QRX_LAYER_INCLUDES_${folder})
        list(JOIN includes "," joined)
        list(APPEND rules "${folder}:${joined}")
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    list(JOIN rules ";" ruleText)
    set(stamp ${CMAKE_BINARY_DIR}/layer-includes.stamp)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} "-DRULES=${ruleText}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -P ${PROJECT_SOURCE_DIR}/cmake/layerincludes.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/layerincludes.cmake
        COMMENT "Checking that each layer includes only the layers beneath it"
        VERBATIM)
    add_custom_target(qrx_layer_includes ALL DEPENDS ${stamp})
endfunction()
