# The allocator the program is linked with: zuq_speicherverwaltung, an interface library that every program
# links (the program itself and the benchmarks, so that these measure what ships). For the allocator
# comparison (bench/speicherverwaltung.sh) each kind that is installed is also available as
# zuq_speicher_<art>:
#   glibc     glibc's malloc, arenas capped (server::http::speicherarenen_begrenzen), what is free given back
#             by a thread of the server once requests have stopped (http::Einstellungen::speicher_ruhe);
#   mimalloc  Debian's libmimalloc (libmimalloc-dev);
#   jemalloc  Debian's libjemalloc (libjemalloc-dev), returning freed memory from background threads of its
#             own (cmake/jemalloc_einstellungen.c), never on a request thread.
# The program ships with glibc: side by side, the memory after 20 certificate runs grew by less than 1 MB with
# it as with jemalloc, while the dashboard and the best list over HTTP took three to six times as long with
# either of the others. Sanitizer builds always use glibc: AddressSanitizer brings its own allocator.
set(ZUQ_SPEICHERVERWALTUNG "glibc" CACHE STRING "Speicherverwaltung des Programms: glibc, mimalloc oder jemalloc")
set_property(CACHE ZUQ_SPEICHERVERWALTUNG PROPERTY STRINGS glibc mimalloc jemalloc)

add_library(zuq_speicher_glibc INTERFACE)

find_library(ZUQ_MIMALLOC_BIBLIOTHEK NAMES mimalloc)
find_library(ZUQ_JEMALLOC_BIBLIOTHEK NAMES jemalloc)
if(ZUQ_MIMALLOC_BIBLIOTHEK)
    add_library(zuq_speicher_mimalloc INTERFACE)
    target_link_libraries(zuq_speicher_mimalloc INTERFACE ${ZUQ_MIMALLOC_BIBLIOTHEK})
endif()
if(ZUQ_JEMALLOC_BIBLIOTHEK)
    add_library(zuq_speicher_jemalloc INTERFACE)
    # The settings are a symbol jemalloc looks up in the program: compiled into every program that links it.
    target_sources(zuq_speicher_jemalloc INTERFACE ${CMAKE_CURRENT_LIST_DIR}/jemalloc_einstellungen.c)
    target_link_libraries(zuq_speicher_jemalloc INTERFACE ${ZUQ_JEMALLOC_BIBLIOTHEK})
endif()

set(zuq_speicher_art ${ZUQ_SPEICHERVERWALTUNG})
if(ZUQ_SANITIZE)
    set(zuq_speicher_art glibc)
endif()
if(NOT TARGET zuq_speicher_${zuq_speicher_art})
    message(FATAL_ERROR "Speicherverwaltung ${zuq_speicher_art} nicht gefunden (lib${zuq_speicher_art}-dev, "
                        "skripte/einrichten)")
endif()
add_library(zuq_speicherverwaltung INTERFACE)
target_link_libraries(zuq_speicherverwaltung INTERFACE zuq_speicher_${zuq_speicher_art})
