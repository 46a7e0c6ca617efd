# The Windows products: the Win32 platform units and the DLL of this build's
# bitness, RZ740COMMANDLIB_win32.dll (x86) or RZ740COMMANDLIB_win64.dll (x64),
# with its import libraries and version resource, and, when cross-compiling,
# wine as the emulator that runs the Windows programs of the test suite.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(RZ740_WINDOWS_BITS 64)
    set(RZ740_WINDOWS_MACHINE x64)
    set(RZ740_DLLTOOL_MACHINE i386:x86-64)
else()
    set(RZ740_WINDOWS_BITS 32)
    set(RZ740_WINDOWS_MACHINE x86)
    set(RZ740_DLLTOOL_MACHINE i386)
endif()
set(RZ740_WINDOWS_DLL RZ740COMMANDLIB_win${RZ740_WINDOWS_BITS})

# The Win32 seams, apart from the DLL's own platform unit.
add_library(rz740_win32_platform STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_common.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_serial.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_port_devices.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_hid.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_usb.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_text.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_trace.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_platform.cpp)
# It uses rz740_core's headers but does not link it: whoever links this
# library links rz740_core too (the DLL as a whole archive). The system
# libraries are its own business (still linked into whatever links it).
target_link_libraries(rz740_win32_platform PUBLIC rz740_internal PRIVATE setupapi hid)

# A VERSIONINFO resource for a DLL: file and product version, product name,
# and a description that says 32-bit or 64-bit.
function(rz740_add_version_resource target description)
    set(RZ740_RC_FILE_NAME ${target}.dll)
    set(RZ740_RC_DESCRIPTION "${description} (${RZ740_WINDOWS_BITS}-bit)")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/src/api/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # For the test that reads the resource back.
    set_target_properties(${target} PROPERTIES RZ740_VERSION_DESCRIPTION "${RZ740_RC_DESCRIPTION}")
endfunction()

# The product. The exports live in rz740_core, a static library: the whole
# archive is linked so that all 77 are in; the .def file fixes the export
# table to exactly those names, undecorated (cdecl). Both bitnesses use the
# same .def and the same header.
set(RZ740_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/RZ740COMMANDLIB_win32.def)
add_library(${RZ740_WINDOWS_DLL} SHARED
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_system_platform.cpp
    ${RZ740_DEF_FILE})
target_link_libraries(${RZ740_WINDOWS_DLL} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,rz740_core>" rz740_win32_platform)
set_target_properties(${RZ740_WINDOWS_DLL} PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".lib"
    LINK_DEPENDS ${RZ740_DEF_FILE})
rz740_add_version_resource(${RZ740_WINDOWS_DLL} "RZ740 Temperature Controller command library")
if(MINGW)
    # No libgcc, libstdc++ or winpthread DLL at run time.
    target_link_options(${RZ740_WINDOWS_DLL} PRIVATE -static -static-libgcc -static-libstdc++)
endif()

# The import library for Microsoft's linker, made from the .def as lib.exe
# makes one (short import members, the names undecorated at load time):
# msvc/<dll>.lib. The mingw import library above is for GNU ld.
find_program(RZ740_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15)
if(RZ740_LLVM_DLLTOOL)
    set(RZ740_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/msvc/${RZ740_WINDOWS_DLL}.lib)
    add_custom_command(OUTPUT ${RZ740_MSVC_IMPORT_LIBRARY}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/msvc
        COMMAND ${RZ740_LLVM_DLLTOOL} -m ${RZ740_DLLTOOL_MACHINE} -d ${RZ740_DEF_FILE}
                -D ${RZ740_WINDOWS_DLL}.dll -l ${RZ740_MSVC_IMPORT_LIBRARY}
        DEPENDS ${RZ740_DEF_FILE}
        COMMENT "Import library for Microsoft's linker: msvc/${RZ740_WINDOWS_DLL}.lib")
    add_custom_target(rz740_msvc_import_library ALL DEPENDS ${RZ740_MSVC_IMPORT_LIBRARY})
endif()

# Windows programs of the test suite run under wine, in a prefix of their own
# inside the build tree (tests/win32 holds the Windows-only tests).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(RZ740_WINE wine)
    if(RZ740_WINE)
        # A 64-bit build runs in a 64-bit prefix (wine64 underneath).
        set(RZ740_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
        set(RZ740_WINE_RUN env WINEARCH=win${RZ740_WINDOWS_BITS} ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${RZ740_WINEPREFIX})
        set(CMAKE_CROSSCOMPILING_EMULATOR ${RZ740_WINE_RUN})
        # Make the prefix now (once), so that no test discovery at build time waits for it.
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE rz740_wine_status)
        if(NOT rz740_wine_status EQUAL 0)
            message(WARNING "the wine prefix ${RZ740_WINEPREFIX} could not be made; Windows tests will fail")
        endif()
    endif()
endif()
