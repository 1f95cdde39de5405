// The console BIOS: what the host's verifier says about the configured file
// and the build, picking a file with its pending and undo flow, and whether a
// prepare job is needed or blocked.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// The host offers its setup jobs (the BIOS prepare offer or a console key row).
bool kui_host_offers_jobs(const LauncherModel* m);

// The host gives a BIOS verifier (the one that also takes the game image, or
// the plain one).
bool kui_bios_has_verifier(const LauncherModel* m);
// The name the host gives its BIOS (the file the build looks for beside the
// game and in bios/); null when it names none.
const char* kui_bios_name(const LauncherModel* m);
// The BIOS in use is usable and the verifier recognised it.
bool kui_bios_verified(const LauncherModel* m);
// 1 verified, 0 failed, -1 no verifier. The record is zeroed first; the
// verifier that takes the game image is handed the chosen one.
int kui_bios_query(const LauncherModel* m, const char* path, KuiBiosCheck* out);
void kui_verify_bios(LauncherModel* m);
// Verifies the BIOS again when the host's configuration asks for it (a BIOS
// is required and a verifier is given); otherwise nothing.
void kui_verify_bios_when_required(LauncherModel* m);
void kui_set_bios_path(LauncherModel* m, const char* path);
void kui_bios_apply_path(LauncherModel* m, const char* path);
void kui_bios_accept_pending(LauncherModel* m);
void kui_bios_cancel_prepare(LauncherModel* m);
void kui_bios_prepare_dispatch(LauncherModel* m);
void kui_start_bios_prepare(LauncherModel* m);
void kui_start_bios_prepare_if_needed(LauncherModel* m);
void kui_bios_commit_change(LauncherModel* m);
void kui_bios_revert_change(LauncherModel* m);
void kui_reopen_first_run_setup(LauncherModel* m, int step);
void kui_bios_request_clear(LauncherModel* m);
void kui_bios_cancel_clear(LauncherModel* m);
void kui_bios_clear(LauncherModel* m);
// Whether the game needs a BIOS (the host says so).
bool kui_bios_needed(const LauncherModel* m);
bool kui_bios_not_retail(const LauncherModel* m);
bool kui_bios_builtin_available(const LauncherModel* m);
bool kui_bios_needs_file(const LauncherModel* m);
bool kui_bios_not_ready(const LauncherModel* m);
bool kui_bios_rebuild_needed(const LauncherModel* m);
bool kui_bios_prepare_needed(const LauncherModel* m);
bool kui_bios_prepare_available(const LauncherModel* m);
const char* kui_bios_prepare_title(const LauncherModel* m);
const char* kui_bios_prepare_help(const LauncherModel* m);
const char* kui_bios_prepare_button(const LauncherModel* m);
// Why a needed prepare cannot start now; null when it can (or is not needed).
const char* kui_bios_prepare_blocker(const LauncherModel* m);
bool kui_bios_prepare_ready(const LauncherModel* m);
