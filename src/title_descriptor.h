// The title's desktop descriptor: what Starward Saga hands to the desktop host.
#pragma once

struct DesktopDescriptor;

const DesktopDescriptor* starward_descriptor();
