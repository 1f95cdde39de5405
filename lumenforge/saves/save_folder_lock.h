// One running copy of the program per save folder: an advisory lock (a write
// lock by fcntl on "save-folder.lock" in the folder) that the battery save
// asks for. The lock dies with the process that holds it, so a crashed owner
// frees the folder. A copy that finds the folder taken runs with battery
// stores off and takes the lock over once it is free; a lock file that cannot
// be used leaves stores on. Either way the copy is contested: its battery save
// checks what it stores over. Slot saves are the player's own choice of what
// to write, each published whole, and are never held back by the lock.
// Without the lock, two copies on one folder would each store their own
// battery RAM over the other's, and whichever ended last would write its older
// save over the newer one.
// Main thread only (the launcher holds a folder's lock before the game runs).
#pragma once
#include <sys/types.h>

constexpr char kSaveFolderLockName[] = "save-folder.lock";

// Starts guarding the current save folder: takes its lock, or tells on
// standard error that another copy holds it. Until it is called every folder
// counts as this copy's own (tests and tools).
void save_folder_lock_take();
// True when this copy may write the battery save of the current folder: the
// lock is held, or can be taken now (a copy that takes it over late says so),
// or guarding is off, or the folder cannot hold a lock file.
bool save_folder_lock_owned();
// True when another copy may have stored into the current folder since this
// copy began guarding it: the lock was refused at some point, or the folder's
// lock file cannot be opened or locked. Such a copy never stores over a
// battery save that changed since it loaded it (battery_save.h).
bool save_folder_lock_contested();
// "this save folder is in use by another running copy (pid N)" for the last
// refusal, or an empty text.
const char* save_folder_lock_refusal();
// Lets the lock go and stops guarding (tests).
void save_folder_lock_release();

// For a program that changes a save in a folder it does not run on (the
// launcher's import and clear): holds that folder's lock while it does, so
// that no copy starts on the folder meanwhile without being told. False when
// another running copy holds it (*holder its process id, 0 when unknown).
// True otherwise, with *fd the lock file to hand to save_folder_lock_let_go,
// or -1 when there is nothing to hold: the folder or its lock file cannot be
// opened (no copy can lock it either), or this copy guards that folder itself.
bool save_folder_lock_hold(const char* folder, int* fd, pid_t* holder);
void save_folder_lock_let_go(int fd);
