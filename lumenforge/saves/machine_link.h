// Hooks the saves layer into the machine core: run-ahead's state, and the ROM
// and state loads the replay recorder follows.
#pragma once

void saves_install_machine_link();
