# The fuzz targets and the libraries each exercises, for whoever includes this file with its own
# quillmark_fuzz_target(name libraries...): libFuzzer programs in a fuzz build (tests/fuzz), seed
# replays in a test build (tests/). Each target links no more than it exercises, so its coverage
# figures are about that code alone.
quillmark_fuzz_target(local_request_fuzz quillmark_pages)
quillmark_fuzz_target(store_entry_fuzz quillmark_pages)
quillmark_fuzz_target(store_decoder_fuzz quillmark_pages PkgConfig::BROTLI)
quillmark_fuzz_target(bridge_post_fuzz quillmark_bridge)
quillmark_fuzz_target(channel_message_fuzz quillmark_bridge)
quillmark_fuzz_target(window_definition_fuzz quillmark_config)
# The whole road of a page's text through the shell's core, on a backend without a toolkit.
quillmark_fuzz_target(bridge_router_fuzz quillmark_context quillmark_shell)
# The opener's scope matcher and argument reading.
quillmark_fuzz_target(opener_scope_fuzz quillmark_opener)
# The main window's kept state, read from the user's configuration folder.
quillmark_fuzz_target(kept_window_fuzz quillmark_shell)
# A page's notification texts, cut to the desktop's sizes.
quillmark_fuzz_target(notification_text_fuzz quillmark_shell)
# What a mail or telephone handler is given for a page's address.
quillmark_fuzz_target(opener_address_fuzz quillmark_opener)
# The name a download is saved under, from the page's or the server's suggestion.
quillmark_fuzz_target(download_name_fuzz quillmark_backend_features)
