# The VST3 plug-in and the Standalone app, built with the system's JUCE.

find_package(JUCE CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE leaves out its bundled codecs and zlib, so they are linked here.
pkg_check_modules(QO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

file(GLOB QO_EMBEDDED_RESOURCES CONFIGURE_DEPENDS
    "${QO_RESOURCES_DIR}/*.bin" "${QO_RESOURCES_DIR}/*.xml" "${QO_RESOURCES_DIR}/fonts/*.ttf")
if(QO_EMBEDDED_RESOURCES)
    juce_add_binary_data(QorvaneData NAMESPACE QorvaneData SOURCES ${QO_EMBEDDED_RESOURCES})
    set_target_properties(QorvaneData PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endif()

juce_add_plugin(Quorvane
    PRODUCT_NAME "Quorvane"
    COMPANY_NAME "Ostrafen"
    VERSION 0.1.0
    PLUGIN_MANUFACTURER_CODE Ostf
    PLUGIN_CODE Qorv
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth
    FORMATS VST3 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB QO_PLUGIN_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/export/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/source/plugin/export/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/source/editor/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/source/editor/*.h")

# What every JUCE target that holds the plug-in's code needs: the plug-in
# itself, and the test and benchmark programs that drive its processor.
function(qo_use_plugin_code target)
    target_sources(${target} PRIVATE ${QO_PLUGIN_SOURCES})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/source")
    target_compile_definitions(${target} PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
    # GCC 12 warns falsely about JUCE's listener lists.
    target_compile_options(${target} PRIVATE -Wno-dangling-pointer)
    target_link_libraries(${target}
        PRIVATE
            qo_core
            qo_playback
            qo_editor_logic
            juce::juce_audio_utils
            juce::juce_audio_processors
            juce::juce_gui_extra
            ZLIB::ZLIB
            PkgConfig::QO_CODECS
        PUBLIC
            juce::juce_recommended_config_flags)
    if(TARGET QorvaneData)
        target_link_libraries(${target} PRIVATE QorvaneData)
    endif()
endfunction()

qo_use_plugin_code(Quorvane)
target_compile_definitions(Quorvane PUBLIC JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE=0)
target_link_libraries(Quorvane PUBLIC juce::juce_recommended_warning_flags)

if(QO_TSAN)
    # The sanitised build exists for the threaded tests; the plug-in's
    # formats build only when asked for by name.
    set_target_properties(Quorvane Quorvane_VST3 Quorvane_Standalone PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

set(QO_VST3_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/Quorvane_artefacts/${CMAKE_BUILD_TYPE}/VST3/Quorvane.vst3")
set(QO_STANDALONE_APP "${CMAKE_CURRENT_BINARY_DIR}/Quorvane_artefacts/${CMAKE_BUILD_TYPE}/Standalone/Quorvane")

if(QO_BUILD_TESTS)
    add_subdirectory(tests/plugin)
    # The sanitised build runs the processor's threaded tests; the editor's
    # tests (message thread only) stay with the normal build.
    if(NOT QO_TSAN)
        add_subdirectory(tests/editor)
    endif()
endif()

# eSpeak NG reads its voices and dictionaries at run time from an
# "espeak-ng-data" folder in "Resources", two levels above the plug-in binary.
# The bundle carries Debian's copy; the Standalone gets the same layout
# relative to its own binary.
find_path(QO_ESPEAK_DATA_PARENT espeak-ng-data/phontab
    PATHS /usr/lib/x86_64-linux-gnu /usr/lib /usr/share /usr/local/share
    NO_DEFAULT_PATH)
if(QO_ESPEAK_DATA_PARENT)
    set(QO_ESPEAK_DATA "${QO_ESPEAK_DATA_PARENT}/espeak-ng-data")
    add_custom_command(TARGET Quorvane_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${QO_ESPEAK_DATA}"
                "${QO_VST3_BUNDLE}/Contents/Resources/espeak-ng-data"
        VERBATIM)
    add_custom_command(TARGET Quorvane_Standalone POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${QO_ESPEAK_DATA}"
                "$<TARGET_FILE_DIR:Quorvane_Standalone>/../Resources/espeak-ng-data"
        VERBATIM)
else()
    message(WARNING "espeak-ng-data not found: the eSpeak voices will be silent")
endif()

if(QO_BUILD_BENCHMARKS)
    # The audio callback's cost per block, measured on the processor itself.
    juce_add_console_app(QorvanePluginBench PRODUCT_NAME "QorvanePluginBench")
    file(GLOB _plugin_bench_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/plugin/*.cpp")
    target_sources(QorvanePluginBench PRIVATE ${_plugin_bench_sources})
    qo_use_plugin_code(QorvanePluginBench)
    # The tests' view of the processor's audio-thread parts sets up its voices.
    target_include_directories(QorvanePluginBench PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/plugin")
    target_compile_definitions(QorvanePluginBench PRIVATE JUCE_MODAL_LOOPS_PERMITTED=1)
    target_link_libraries(QorvanePluginBench PRIVATE benchmark::benchmark)
endif()
