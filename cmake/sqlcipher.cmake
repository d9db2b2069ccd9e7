# SQLCipher 4.5.5 from the pinned npm package, built as our own static library on OpenSSL 3.
# Its symbols stay hidden: WebKitGTK loads the system libsqlite3 into the same process, and the
# two must never resolve to each other.
set(ZUQ_SQLCIPHER_QUELLE ${CMAKE_SOURCE_DIR}/node_modules/@commapp/sqlcipher-amalgamation/src)
if(NOT EXISTS ${ZUQ_SQLCIPHER_QUELLE}/sqlite3.c)
    message(FATAL_ERROR "SQLCipher fehlt in node_modules: erst skripte/einrichten ausfuehren (npm ci).")
endif()
add_library(zuq_sqlcipher STATIC ${ZUQ_SQLCIPHER_QUELLE}/sqlite3.c)
target_include_directories(zuq_sqlcipher SYSTEM PUBLIC ${ZUQ_SQLCIPHER_QUELLE})
target_compile_definitions(zuq_sqlcipher
    PUBLIC SQLITE_HAS_CODEC
    PRIVATE
        SQLCIPHER_CRYPTO_OPENSSL
        SQLITE_DEFAULT_FOREIGN_KEYS=1
        SQLITE_DEFAULT_SYNCHRONOUS=2
        SQLITE_DEFAULT_WAL_SYNCHRONOUS=2
        SQLITE_TEMP_STORE=2
        SQLITE_THREADSAFE=1
        SQLITE_DEFAULT_PAGE_SIZE=4096
        SQLITE_USE_URI=1
        # Without these the busy handler sleeps in whole seconds, and a write that waits on
        # another one takes a second instead of a few milliseconds.
        HAVE_USLEEP=1)
set_target_properties(zuq_sqlcipher PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
target_compile_options(zuq_sqlcipher PRIVATE -O2 -w)
target_link_libraries(zuq_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
