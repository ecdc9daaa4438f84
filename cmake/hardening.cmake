# The protections a distribution builds every program with, for every target of the project:
# the program reads whatever a peer sends. Included before any target is defined.
#
# On Debian they are the flags of dpkg-buildflags with every hardening feature on, taken from
# it, so that they follow the distribution. Only optimised builds fortify (glibc's checks need
# optimisation), and a sanitizer build does not: ASan replaces the functions that the
# fortified ones stand in for.
option(TQX_HARDENING "Build with the distribution's hardening flags (stack protector, fortified functions, full RELRO, ...)" ON)
# Whether the functions are fortified (a generator expression).
set(fortify $<NOT:$<CONFIG:Debug>>)
if(TQX_SANITIZE)
    set(fortify 0)
endif()
if(NOT TQX_HARDENING)
    return()
endif()

if(WIN32)
    # mingw-w64: the stack protector's support library goes into the executable by the
    # toolchain's -static, so the program stays one file; ASLR, high-entropy ASLR and DEP,
    # the linker's defaults, asked for all the same.
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
        $<${fortify}:-D_FORTIFY_SOURCE=2>)
    add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
    return()
endif()

# Position independent executables, as Debian's compilers make them by default.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# tqx_hardening_flags VARIABLE OUT: the flags that full hardening adds to VARIABLE, as the ones
# given with every hardening feature on less those given with every one off. So the rest of
# what it gives (optimisation, debug information, file prefix maps) stays the build type's.
function(tqx_hardening_flags variable out)
    foreach(setting on off)
        set(features "hardening=+all")
        if(setting STREQUAL off)
            set(features "hardening=-all")
        endif()
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env --unset=DEB_${variable}_SET --unset=DEB_${variable}_APPEND
                    --unset=DEB_${variable}_PREPEND --unset=DEB_${variable}_STRIP
                    DEB_BUILD_MAINT_OPTIONS=${features} ${DPKG_BUILDFLAGS} --get ${variable}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
        endif()
        separate_arguments(flags_${setting} UNIX_COMMAND "${flags}")
    endforeach()
    list(REMOVE_ITEM flags_on ${flags_off})
    set(${out} ${flags_on} PARENT_SCOPE)
endfunction()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    tqx_hardening_flags(CPPFLAGS preprocessor)
    tqx_hardening_flags(CXXFLAGS compiler)
    tqx_hardening_flags(LDFLAGS linker)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --query-features hardening
                    OUTPUT_VARIABLE known_features)
else()
    # Where there is no dpkg-buildflags: what it gives on Debian 12.
    set(preprocessor -D_FORTIFY_SOURCE=2)
    set(compiler -fstack-protector-strong -Wformat -Werror=format-security)
    set(linker -Wl,-z,relro -Wl,-z,now)
    set(known_features "")
endif()
# Stack clash and control-flow protection came into dpkg-buildflags after Debian 12 (dpkg
# 1.22): where it does not know them yet, they are added as a later one gives them.
include(CheckCXXCompilerFlag)
foreach(feature_flag "stackclash:-fstack-clash-protection" "branch:-fcf-protection")
    string(REPLACE ":" ";" feature_flag ${feature_flag})
    list(GET feature_flag 0 feature)
    list(GET feature_flag 1 flag)
    if(NOT known_features MATCHES "Feature: ${feature}\n")
        string(MAKE_C_IDENTIFIER "TQX_HAS${flag}" supported)
        check_cxx_compiler_flag(${flag} ${supported})
        if(${supported})
            list(APPEND compiler ${flag})
        endif()
    endif()
endforeach()

foreach(flag IN LISTS preprocessor)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options($<${fortify}:${flag}>)
    else()
        add_compile_options(${flag})
    endif()
endforeach()
add_compile_options(${compiler})
add_link_options(${linker})
list(JOIN preprocessor " " preprocessor_text)
list(JOIN compiler " " compiler_text)
list(JOIN linker " " linker_text)
message(STATUS "Hardening: ${preprocessor_text} ${compiler_text} ${linker_text} (fortified in optimised builds without sanitizers)")
