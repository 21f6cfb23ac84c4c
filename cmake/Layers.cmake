# The program's layers, one static library each, linked in one direction:
#
#   platform -> link -> records -> formats -> engine -> jobs -> commands -> dialogs -> shell
#
# formats are the pure file and value formats (hex files, projects and collections, label
# macros, Z-Wave strings and keys); they need only platform and link's table functions, and
# never include records, engine or jobs (the layer check refuses it). jobs drive the engine
# (the memory commands, the project list, labels, barcodes, incremental sources) and sit
# just below the commands that call them; they never include commands.
# Every library is compiled against a view of src/ that holds only its own folder and the
# folders of the layers below it (symbolic links under <build>/layers/<layer>/), so an
# include of a higher layer does not compile. Widgets come with Qt6::Widgets, which only
# dialogs and shell link, so a widget header does not compile below them either.

set(CORVANE_LAYERS platform link records formats engine jobs commands dialogs shell)

# The include view of a layer: a folder with a link to each folder the layer may include.
function(corvane_layer_view layer out)
    set(view ${CMAKE_BINARY_DIR}/layers/${layer})
    list(FIND CORVANE_LAYERS ${layer} top)
    file(MAKE_DIRECTORY ${view})
    foreach(i RANGE ${top})
        list(GET CORVANE_LAYERS ${i} folder)
        if(NOT IS_SYMLINK ${view}/${folder} AND EXISTS ${CMAKE_SOURCE_DIR}/src/${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
        endif()
    endforeach()
    set(${out} ${view} PARENT_SCOPE)
endfunction()

# corvane_layer(<layer> [QT <modules>...] [LIBS <targets>...])
# Builds src/<layer>/ into corvane_<layer>, linked to the layer below it.
function(corvane_layer layer)
    cmake_parse_arguments(L "" "" "QT;LIBS;EXTRA_SOURCES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp ${CMAKE_SOURCE_DIR}/src/${layer}/*.h)
    list(FIND CORVANE_LAYERS ${layer} at)
    if(at GREATER 0)
        math(EXPR below "${at} - 1")
        list(GET CORVANE_LAYERS ${below} lower)
    endif()
    if(NOT sources AND NOT L_EXTRA_SOURCES)
        # A layer with no code yet passes the one below it on.
        add_library(corvane_${layer} INTERFACE)
        target_link_libraries(corvane_${layer} INTERFACE corvane_${lower})
        return()
    endif()
    add_library(corvane_${layer} STATIC ${sources} ${L_EXTRA_SOURCES})
    corvane_layer_view(${layer} view)
    target_include_directories(corvane_${layer} PRIVATE ${view})
    target_compile_definitions(corvane_${layer} PUBLIC CORVANE_VERSION="${PROJECT_VERSION}")
    if(at GREATER 0)
        target_link_libraries(corvane_${layer} PUBLIC corvane_${lower})
    endif()
    foreach(module IN LISTS L_QT)
        target_link_libraries(corvane_${layer} PUBLIC Qt6::${module})
    endforeach()
    target_link_libraries(corvane_${layer} PUBLIC ${L_LIBS})
endfunction()
