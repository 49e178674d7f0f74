# Imports ggml, whisper and llama from the prefix that scripts/build-third-party.sh fills.
set(VOXALUNE_DEPS "$ENV{VOXALUNE_DEPS}" CACHE PATH "folder of the pinned third-party build")
if(NOT VOXALUNE_DEPS)
  set(VOXALUNE_DEPS "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "" FORCE)
endif()
# The libraries of this checkout's patches and third-party build, as scripts/build-third-party.sh
# names them: the first 16 hex digits of the SHA-256 of the patches (in C-locale order) followed
# by third_party/CMakeLists.txt.
file(GLOB _voxalune_patches "${CMAKE_SOURCE_DIR}/third_party/patches/*.patch")
list(SORT _voxalune_patches)
set(_voxalune_recipe "")
foreach(_file IN LISTS _voxalune_patches ITEMS "${CMAKE_SOURCE_DIR}/third_party/CMakeLists.txt")
  file(READ "${_file}" _content)
  string(APPEND _voxalune_recipe "${_content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
endforeach()
string(SHA256 _voxalune_sum "${_voxalune_recipe}")
string(SUBSTRING "${_voxalune_sum}" 0 16 _voxalune_sum)
set(VOXALUNE_PREFIX "${VOXALUNE_DEPS}/prefix-${_voxalune_sum}")
set(WHISPER_TREE "${VOXALUNE_DEPS}/tree-${_voxalune_sum}/package/cpp/whisper.cpp")
if(NOT EXISTS "${VOXALUNE_PREFIX}/lib/libwhisper.a")
  message(FATAL_ERROR "third-party libraries missing in ${VOXALUNE_PREFIX}: run scripts/setup.sh")
endif()

find_package(Threads REQUIRED)

function(_voxalune_import name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${VOXALUNE_PREFIX}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${VOXALUNE_PREFIX}/include")
endfunction()

_voxalune_import(tp_ggml_base libggml-base.a)
_voxalune_import(tp_ggml_cpu libggml-cpu.a)
_voxalune_import(tp_ggml libggml.a)
_voxalune_import(tp_whisper libwhisper.a)
_voxalune_import(tp_llama libllama.a)
set_property(TARGET tp_ggml_base PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads m)
set_property(TARGET tp_ggml_cpu PROPERTY INTERFACE_LINK_LIBRARIES tp_ggml_base)
set_property(TARGET tp_ggml PROPERTY INTERFACE_LINK_LIBRARIES tp_ggml_cpu tp_ggml_base ${CMAKE_DL_LIBS})
set_property(TARGET tp_whisper PROPERTY INTERFACE_LINK_LIBRARIES tp_ggml)
set_property(TARGET tp_llama PROPERTY INTERFACE_LINK_LIBRARIES tp_ggml)

# What the project links against.
add_library(voxalune_ggml INTERFACE)
target_link_libraries(voxalune_ggml INTERFACE tp_ggml)
add_library(voxalune_whisper INTERFACE)
target_link_libraries(voxalune_whisper INTERFACE tp_whisper)
add_library(voxalune_llama INTERFACE)
target_link_libraries(voxalune_llama INTERFACE tp_llama)
