# The fuzz targets under libFuzzer (NORV_FUZZ=ON, clang only), instrumented and sanitised. Each target
# compiles just the sources it reads, so the rest of the tree need not build with clang.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles(
  "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  NORV_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT NORV_HAVE_LIBFUZZER)
  message(WARNING "NORV_FUZZ needs clang with -fsanitize=fuzzer: no fuzz targets are built")
  return()
endif()

set(NORV_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# norv_fuzz_sources(<name> <sources...>): the sources a target reads, instrumented for the fuzzer.
function(norv_fuzz_sources name)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PUBLIC ${NORV_FUZZ_SANITIZERS} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PUBLIC ${NORV_FUZZ_SANITIZERS})
  target_link_libraries(${name} PUBLIC Qt6::Core)
endfunction()

norv_fuzz_sources(norv_fuzz_codec
  platform/channels/codec_error.cpp
  platform/channels/standard_message_codec.cpp
  platform/channels/standard_reader.cpp
  platform/channels/standard_writer.cpp)
norv_fuzz_sources(norv_fuzz_query
  platform/backend/backend_error.cpp
  platform/backend/filter_parser.cpp
  platform/backend/json_path.cpp
  platform/backend/order_values.cpp
  platform/backend/select_parser.cpp)
norv_fuzz_sources(norv_fuzz_richtext
  platform/richtext/attribute.cpp
  platform/richtext/delta.cpp
  platform/richtext/delta_json_text.cpp
  platform/richtext/delta_markdown.cpp
  platform/richtext/document.cpp)
norv_fuzz_sources(norv_fuzz_python
  platform/python/chunked_text.cpp
  platform/python/logged_lines.cpp
  platform/python/request_line.cpp
  platform/python/utf8_stream.cpp
  platform/python/variables_reply.cpp)
norv_fuzz_sources(norv_fuzz_like
  platform/text/like_pattern.cpp)
norv_fuzz_sources(norv_fuzz_scene
  app/features/canvas/views/excalidraw_scene.cpp)
norv_fuzz_sources(norv_fuzz_chat_answer
  app/common/console.cpp
  app/common/services/chat_initialization_parsers.cpp
  platform/state/errors.cpp)
norv_fuzz_sources(norv_fuzz_embedding_answer
  app/features/command/services/embedding_answer.cpp)
norv_fuzz_sources(norv_fuzz_chat_event
  app/common/services/chat_event_reader.cpp
  app/common/services/chat_stream_types.cpp
  app/common/utils/json_text.cpp
  app/features/notes/repo/note_search.cpp
  platform/state/errors.cpp)
target_link_libraries(norv_fuzz_chat_event PUBLIC norv_fuzz_query)
norv_fuzz_sources(norv_fuzz_document_reply
  app/common/console.cpp
  app/common/services/document_parse_reading.cpp
  app/features/command/services/document_parse_replies.cpp
  platform/state/errors.cpp
  platform/net/http_status.cpp)
target_link_libraries(norv_fuzz_document_reply PUBLIC QCoro6::Core)
norv_fuzz_sources(norv_fuzz_youtube
  app/features/command/models/youtube_transcript_response.cpp
  app/features/command/services/youtube_replies.cpp)
norv_fuzz_sources(norv_fuzz_pdf_preflight
  app/features/pdfviewer/utils/pdf_preflight.cpp
  platform/state/errors.cpp)
target_link_libraries(norv_fuzz_pdf_preflight PUBLIC z)
norv_fuzz_sources(norv_fuzz_storage
  platform/backend/storage_error.cpp
  platform/backend/embedded/storage_buckets.cpp
  platform/backend/embedded/content_type.cpp
  platform/backend/embedded/storage_key.cpp
  platform/backend/embedded/storage_request.cpp)

norv_fuzz_sources(norv_fuzz_sse
  platform/net/sse_reader.cpp)
norv_fuzz_sources(norv_fuzz_llm
  platform/net/sse_reader.cpp
  platform/net/url_join.cpp
  platform/llm/chat_model.cpp
  platform/llm/openai_piece.cpp
  platform/llm/provider_protocols.cpp)
target_link_libraries(norv_fuzz_llm PUBLIC Qt6::Network QCoro6::Core)
norv_fuzz_sources(norv_fuzz_html
  platform/html/document.cpp
  platform/html/html_to_markdown.cpp
  platform/html/node.cpp
  platform/html/selector.cpp
  platform/html/text_extraction.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(FUZZ_MD4C REQUIRED IMPORTED_TARGET md4c)
target_link_libraries(norv_fuzz_html PUBLIC PkgConfig::FUZZ_GUMBO)
norv_fuzz_sources(norv_fuzz_markdown_blocks platform/markdown/markdown_blocks.cpp)
target_link_libraries(norv_fuzz_markdown_blocks PUBLIC PkgConfig::FUZZ_MD4C)
# The renderer has signals: its sources go through moc.
norv_fuzz_sources(norv_fuzz_markdown
  platform/async/clock.cpp
  platform/async/timer.cpp
  platform/markdown/block_boundaries.cpp
  platform/markdown/document_dump.cpp
  platform/markdown/document_writer.cpp
  platform/markdown/markdown_renderer.cpp
  platform/markdown/markdown_renderer.h
  platform/markdown/syntax_highlight.cpp
  platform/markdown/image_loader.h)
set_target_properties(norv_fuzz_markdown PROPERTIES AUTOMOC ON)
target_link_libraries(norv_fuzz_markdown PUBLIC Qt6::Gui norv_fuzz_markdown_blocks)
norv_fuzz_sources(norv_fuzz_search_results
  app/common/services/search_results_page.cpp
  app/common/services/web_search_types.cpp)
target_link_libraries(norv_fuzz_search_results PUBLIC norv_fuzz_html)
norv_fuzz_sources(norv_fuzz_link_payload
  app/common/backend_time.cpp
  app/common/console.cpp
  app/common/row_reader.cpp
  app/features/canvas/models/canvas_model.cpp
  app/features/notes/models/note_content.cpp
  app/features/notes/models/note_model.cpp
  app/features/notes/views/note_screen/editor/note_links.cpp
  platform/async/clock.cpp
  platform/state/errors.cpp)
target_link_libraries(norv_fuzz_link_payload PUBLIC norv_fuzz_richtext)
norv_fuzz_sources(norv_fuzz_note_viewer app/common/note_viewer_readers.cpp)
norv_fuzz_sources(norv_fuzz_delta_diff
  app/common/console.cpp
  app/features/notes/merge_request/delta_diff.cpp
  platform/state/errors.cpp)
norv_fuzz_sources(norv_fuzz_script_assistant
  app/common/console.cpp
  app/features/automation/views/script_assistant/assistant_text.cpp
  platform/state/errors.cpp)
norv_fuzz_sources(norv_fuzz_todo_drag app/features/calendar/views/todo_drag.cpp)
norv_fuzz_sources(norv_fuzz_google_events
  app/common/backend_time.cpp
  app/common/google_event_time.cpp
  app/common/row_reader.cpp
  app/features/calendar/models/appointment_model.cpp
  app/features/calendar/views/calendar_sync_plan.cpp
  platform/async/clock.cpp)
target_link_libraries(norv_fuzz_google_events PUBLIC Qt6::Gui QCoro6::Core)
norv_fuzz_sources(norv_fuzz_backend_time app/common/backend_time.cpp platform/async/clock.cpp)
norv_fuzz_sources(norv_fuzz_row_text platform/backend/embedded/row_objects.cpp)
norv_fuzz_sources(norv_fuzz_chat_restore
  app/features/command/models/llm_chat_message_model.cpp
  app/features/command/models/llm_chat_model.cpp
  app/features/command/services/chat_restore.cpp
  app/features/command/services/chat_text.cpp
  app/features/notes/models/note_reference.cpp
  platform/llm/chat_message.cpp
  platform/llm/conversation_buffer_memory.cpp)
target_link_libraries(norv_fuzz_chat_restore PUBLIC norv_fuzz_link_payload norv_fuzz_markdown_blocks)
norv_fuzz_sources(norv_fuzz_note_chat app/features/notes/views/note_chat/note_chat_context.cpp)
target_link_libraries(norv_fuzz_note_chat PUBLIC norv_fuzz_link_payload)
norv_fuzz_sources(norv_fuzz_script_library
  app/features/automation/models/automation_template_model.cpp
  app/features/automation/models/custom_script_model.cpp
  app/features/automation/models/python_execution_mode.cpp
  app/features/automation/models/script_node.cpp)
target_link_libraries(norv_fuzz_script_library PUBLIC norv_fuzz_link_payload)

add_custom_target(fuzz_targets)
foreach(target ${NORV_FUZZ_TARGETS})
  string(REPLACE ":" ";" parts ${target})
  list(GET parts 0 name)
  list(GET parts 1 library)
  add_executable(fuzz_${name} ${name}_fuzz.cpp)
  set_target_properties(fuzz_${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_link_libraries(fuzz_${name} PRIVATE ${library})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets fuzz_${name})
endforeach()
