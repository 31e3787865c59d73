# Fails on an #include in decoding/, platform/, link/ or window/ that goes against the layers:
#   decoding: the standard library and its own headers only;
#   platform: the decoders' small common types (the date-time and the enumeration set), its own
#             headers, Qt and the system;
#   link:     the decoders, the platform layers, its own headers and the standard library; the
#             system and Qt only through the platform layers;
#   window:   the link, the platform layers, the decoders' types, its own headers and Qt.
# Run as: cmake -DSOURCE_DIR=<checkout> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(DECODER_TYPES decoding/datetime.h decoding/enum_set.h)
set(WINDOW_DECODER_TYPES
    decoding/ais_decoder.h decoding/datetime.h decoding/enum_set.h decoding/nmea_vocabulary.h)

set(faults "")
set(checked 0)

# A standard library header: a lower-case name without folder or extension (<string_view>).
function(is_standard header out)
  if(header MATCHES "^[a-z_]+$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(layer decoding platform link window)
  file(GLOB sources RELATIVE ${SOURCE_DIR}/${layer}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${layer}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        list(APPEND faults "${layer}/${source}: unreadable include: ${line}")
        continue()
      endif()
      math(EXPR checked "${checked} + 1")
      set(quote "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      string(STRIP "${CMAKE_MATCH_0}" spelled)
      # A quoted name without a folder is a header beside the file (or a generated form).
      if(quote STREQUAL "\"" AND NOT header MATCHES "/")
        if(EXISTS ${SOURCE_DIR}/${layer}/${header})
          set(header "${layer}/${header}")
        elseif(layer STREQUAL "window" AND header MATCHES "^ui_[a-z_]+\\.h$")
          continue()
        else()
          list(APPEND faults "${layer}/${source}: ${spelled}: not a header of ${layer}/")
          continue()
        endif()
      endif()
      string(REGEX MATCH "^[^/]+" top "${header}")
      is_standard("${header}" standard)
      # Our own folders count as ours in either spelling: <link/x.h> is no system header.
      set(system FALSE)
      if(quote STREQUAL "<" AND NOT top MATCHES "^(decoding|platform|link|window)$")
        set(system TRUE)
      endif()
      set(allowed FALSE)
      if(top STREQUAL layer AND EXISTS ${SOURCE_DIR}/${header})
        set(allowed TRUE)
      elseif(layer STREQUAL "decoding")
        if(quote STREQUAL "<" AND standard)
          set(allowed TRUE)
        endif()
      elseif(layer STREQUAL "platform")
        if(system OR header IN_LIST DECODER_TYPES)
          set(allowed TRUE)
        endif()
      elseif(layer STREQUAL "link")
        if(top STREQUAL "decoding" OR top STREQUAL "platform")
          set(allowed TRUE)
        elseif(quote STREQUAL "<" AND standard)
          set(allowed TRUE)
        endif()
      elseif(layer STREQUAL "window")
        if(system OR top STREQUAL "link" OR top STREQUAL "platform"
           OR header IN_LIST WINDOW_DECODER_TYPES)
          set(allowed TRUE)
        endif()
      endif()
      if(NOT allowed)
        list(APPEND faults "${layer}/${source}: ${spelled}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${SOURCE_DIR}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "${checked} includes follow the layers")
