/*
 * Holds the single installed frame hook and the user pointer beside it.
 */
#include "kestrel-ui/screens/script_callback.h"

KuiFrameHookFn kui_script_callback = nullptr;
void* kui_script_user_data = nullptr;

void kui_set_script_callback(KuiFrameHookFn hook, void* user) {
  kui_script_callback = hook;
  kui_script_user_data = user;
}
