# The MIDI systems Voxtrail is built with. Each is on when its library is found and can be
# turned off (-DVOXTRAIL_WITH_JACK=OFF ...); a build with none still builds and works, it
# only has no MIDI ports. `voxtrail version` and the --midi-api list name the built ones.
#   VOXTRAIL_WITH_JACK    JACK through libjack (Linux)
#   VOXTRAIL_WITH_RTMIDI  RtMidi: the ALSA sequencer on Linux, the native system elsewhere
#   VOXTRAIL_WITH_ALSA    the ALSA sequencer (Linux; through RtMidi, probed with libasound)
include(CMakeDependentOption)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VOXTRAIL_FOUND_RTMIDI QUIET rtmidi)
  if(LINUX)
    pkg_check_modules(VOXTRAIL_FOUND_JACK QUIET jack)
    pkg_check_modules(VOXTRAIL_FOUND_ALSA QUIET alsa)
  endif()
endif()

foreach(system RTMIDI JACK ALSA)
  set(VOXTRAIL_DEFAULT_${system} OFF)
  if(VOXTRAIL_FOUND_${system}_FOUND)
    set(VOXTRAIL_DEFAULT_${system} ON)
  endif()
endforeach()

option(VOXTRAIL_WITH_RTMIDI "MIDI through RtMidi (on when rtmidi is found)" ${VOXTRAIL_DEFAULT_RTMIDI})
cmake_dependent_option(VOXTRAIL_WITH_JACK "MIDI through JACK (on when libjack is found)"
  ${VOXTRAIL_DEFAULT_JACK} "LINUX" OFF)
cmake_dependent_option(VOXTRAIL_WITH_ALSA "MIDI through the ALSA sequencer (needs RtMidi)"
  ${VOXTRAIL_DEFAULT_ALSA} "LINUX;VOXTRAIL_WITH_RTMIDI" OFF)

# Asked for but not there: said now rather than as a missing header later.
foreach(system RTMIDI JACK ALSA)
  if(VOXTRAIL_WITH_${system} AND NOT VOXTRAIL_FOUND_${system}_FOUND)
    string(TOLOWER ${system} package)
    message(FATAL_ERROR "VOXTRAIL_WITH_${system} is ON, but pkg-config finds no ${package}: "
                        "install it, or configure with -DVOXTRAIL_WITH_${system}=OFF")
  endif()
endforeach()

set(VOXTRAIL_MIDI_SYSTEMS "")
if(VOXTRAIL_WITH_ALSA)
  list(APPEND VOXTRAIL_MIDI_SYSTEMS "alsa")
endif()
if(VOXTRAIL_WITH_JACK)
  list(APPEND VOXTRAIL_MIDI_SYSTEMS "jack")
endif()
if(VOXTRAIL_WITH_RTMIDI AND WIN32)
  list(APPEND VOXTRAIL_MIDI_SYSTEMS "winmm")
elseif(VOXTRAIL_WITH_RTMIDI AND APPLE)
  list(APPEND VOXTRAIL_MIDI_SYSTEMS "core")
endif()
if(VOXTRAIL_MIDI_SYSTEMS)
  list(JOIN VOXTRAIL_MIDI_SYSTEMS ", " VOXTRAIL_MIDI_SYSTEMS_TEXT)
else()
  set(VOXTRAIL_MIDI_SYSTEMS_TEXT "none (voxtrail builds, but has no MIDI ports)")
endif()
message(STATUS "Voxtrail MIDI systems: ${VOXTRAIL_MIDI_SYSTEMS_TEXT}")
