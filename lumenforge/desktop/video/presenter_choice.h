// The presenter the game window uses (the OpenGL or the SDL set of RendererOps)
// and the VSync choice it applies.
#pragma once

struct SDL_Window;
struct RendererOps;

// Chooses the presenter for the window: the OpenGL presenter when OutputMethod
// asks for it and it starts, else SDL's renderer (logged). Null when neither starts.
const RendererOps* presenter_choose(SDL_Window* window);
// The presenter in use (null before the start-up chose one and after shutdown).
const RendererOps* presenter_current(void);
void presenter_set_current(const RendererOps* ops);

// The VSync choice (0 off, 1 on, 2 adaptive); the setter clamps, marks the
// settings changed and re-applies the swap interval through the presenter.
int desktop_vsync(void);
void desktop_set_vsync(int choice);
