# The qo core: plain C++ without JUCE, one static library per subsystem so a
# subsystem's tests build without the ones above it.

set(QO_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(qo_subsystem name folder)
    # A subsystem may keep its jobs in sub-folders; it is still one library.
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/source/${folder}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/source/${folder}/*.h")
    if(NOT _srcs MATCHES "\\.cpp")
        # A subsystem still without sources builds as an empty archive.
        set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${_empty}" "")
        list(APPEND _srcs "${_empty}")
    endif()
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_compile_options(${name} PRIVATE ${QO_WARNINGS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

find_package(Threads REQUIRED)

# The floor: filters, resampling and windows that engines, effects, rendering
# and playback all stand on. It depends on nothing of the core.
qo_subsystem(qo_dsp dsp)

qo_subsystem(qo_phones phones)
target_link_libraries(qo_phones PUBLIC Threads::Threads)

qo_subsystem(qo_voices voices)
target_link_libraries(qo_voices PUBLIC qo_phones qo_dsp)

# The speech libraries behind the Flite and eSpeak NG voices. Flite ships no
# pkg-config file, so its libraries are found one by one.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QO_ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
find_path(QO_FLITE_INCLUDE flite/flite.h REQUIRED)
foreach(_lib flite_cmu_us_kal flite_usenglish flite_cmulex flite)
    find_library(QO_LIB_${_lib} ${_lib} REQUIRED)
    list(APPEND QO_FLITE_LIBRARIES ${QO_LIB_${_lib}})
endforeach()
target_include_directories(qo_voices PRIVATE "${QO_FLITE_INCLUDE}")
target_link_libraries(qo_voices PRIVATE ${QO_FLITE_LIBRARIES} PkgConfig::QO_ESPEAK m)

# Seeding eSpeak NG's own generator came with a later library version.
include(CheckSymbolExists)
set(CMAKE_REQUIRED_INCLUDES ${QO_ESPEAK_INCLUDE_DIRS})
set(CMAKE_REQUIRED_LIBRARIES ${QO_ESPEAK_LINK_LIBRARIES})
check_symbol_exists(espeak_ng_SetRandSeed "espeak-ng/espeak_ng.h" QO_HAVE_ESPEAK_RAND_SEED)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_LIBRARIES)
if(QO_HAVE_ESPEAK_RAND_SEED)
    target_compile_definitions(qo_voices PRIVATE QO_HAVE_ESPEAK_RAND_SEED=1)
endif()

# The folder holding the system's eSpeak NG data, for tests and benchmarks;
# the plug-in finds its own inside its bundle.
find_path(QO_ESPEAK_DATA_PARENT espeak-ng-data/phontab
    PATHS /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib /usr/share /usr/local/share)
if(QO_ESPEAK_DATA_PARENT)
    set(QO_ESPEAK_DATA "${QO_ESPEAK_DATA_PARENT}/espeak-ng-data")
else()
    set(QO_ESPEAK_DATA "")
endif()

qo_subsystem(qo_effects effects)
target_link_libraries(qo_effects PUBLIC qo_dsp)

qo_subsystem(qo_render render)
target_link_libraries(qo_render PUBLIC qo_effects qo_voices qo_phones qo_dsp)

add_library(qo_core INTERFACE)
target_link_libraries(qo_core INTERFACE qo_render qo_effects qo_voices qo_phones qo_dsp)

# The plug-in's playback engine (line players, drum machine) is plain C++ too,
# so its sample-exact tests run without a host.
qo_subsystem(qo_playback plugin/playback)
target_link_libraries(qo_playback PUBLIC qo_core)

# What the editor decides without drawing (note names, display text, hit
# tests, layouts, the flow list) is plain C++ as well, tested without a window.
qo_subsystem(qo_editor_logic editor/logic)
target_link_libraries(qo_editor_logic PUBLIC qo_render)
