# zuq_ressourcen(<ziel> TABELLE <name> [BASIS <ordner>] DATEIEN <datei>...)
# Compiles files into <ziel> as the table <name> (functions zuq::ressourcen::<name>() and
# <name>_finden(name)), declared in the generated header "<name>.hpp".
# A file is either a path below BASIS (its name is the relative path) or "name=/absoluter/pfad".
add_executable(zuq_ressourcen_gen ${CMAKE_CURRENT_LIST_DIR}/ressourcen_gen.cpp)

function(zuq_ressourcen ziel)
    cmake_parse_arguments(R "" "TABELLE;BASIS" "DATEIEN" ${ARGN})
    set(aus ${CMAKE_CURRENT_BINARY_DIR}/ressourcen)
    file(MAKE_DIRECTORY ${aus})
    set(paare)
    set(abhaengig)
    foreach(d IN LISTS R_DATEIEN)
        if(d MATCHES "^([^=]+)=(.+)$")
            set(name ${CMAKE_MATCH_1})
            set(pfad ${CMAKE_MATCH_2})
        else()
            set(pfad ${R_BASIS}/${d})
            file(RELATIVE_PATH name ${R_BASIS} ${pfad})
        endif()
        list(APPEND paare "${name}=${pfad}")
        list(APPEND abhaengig ${pfad})
    endforeach()
    add_custom_command(
        OUTPUT ${aus}/${R_TABELLE}.cpp ${aus}/${R_TABELLE}.hpp
        COMMAND zuq_ressourcen_gen ${R_TABELLE} ${aus}/${R_TABELLE}.cpp ${aus}/${R_TABELLE}.hpp ${paare}
        DEPENDS zuq_ressourcen_gen ${abhaengig}
        COMMENT "Eingebaute Dateien ${R_TABELLE}"
        VERBATIM)
    target_sources(${ziel} PRIVATE ${aus}/${R_TABELLE}.cpp ${aus}/${R_TABELLE}.hpp)
    # Data only, with the same file-scope names in every table: each stays a unit of its own.
    set_source_files_properties(${aus}/${R_TABELLE}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_include_directories(${ziel} PUBLIC ${aus})
endfunction()
