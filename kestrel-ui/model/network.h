// Network helpers: UDP port probes and address texts for the netplay screens,
// HTTPS downloads through the system's curl, the picture check of a fetched
// cover and the background cover fetch.
#pragma once
#include <cstddef>
#include <cstdint>

bool kui_udp_port_free(int port);
int kui_find_free_udp_port(int start, int span);
int kui_default_bind_address(char* out, size_t size);
int kui_parse_port(const char* address);
int kui_address_with_port(char* address, size_t size, int port);

// 0 saved, 1 no such file (404), 2 failed, 3 no curl.
typedef int (*CoverDownloader)(void* user, const char* url, const char* out_path);
bool kui_find_curl(char* out, size_t size);
bool kui_curl_available();
int kui_curl_download(void* user, const char* url, const char* out_path);
// Tests only: how many 50 ms waits a curl run gets before it is killed (600).
void kui_curl_set_wait_checks(int checks);

bool kui_picture_size(const char* path, uint32_t* width, uint32_t* height);
bool kui_normalize_disc_serial(const char* text, char out[11]);
bool kui_cover_template_valid(const char* templ);
bool kui_cover_url_for_serial(const char* templ, const char* serial, char* out, size_t size);
bool kui_cover_source_usable(const char* templ, bool forbidden);
int kui_cover_fetch_run(const char* templ, const char* const* serials, int count, const char* destination,
                        CoverDownloader downloader, void* user, char detail[16]);
bool kui_start_cover_fetch(const char* templ, const char* const* serials, int count, const char* destination,
                           CoverDownloader downloader, void* user);
int32_t kui_cover_fetch_state(char* detail);
bool kui_cover_fetch_take_changed();
const char* kui_cover_status_text(int code);
