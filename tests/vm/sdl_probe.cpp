// SPDX-License-Identifier: MIT
// What a game sees of the glove: SDL2's joystick and game-controller APIs, as games use them.
// Waits for the first joystick, says what it is, then prints every axis and button event of
// the joystick ("j") and of the game controller ("c", when SDL makes one of it) until the
// device goes away.  Without udev SDL is told to watch /dev/input itself.
//   sdl_probe [MAPPINGS]   MAPPINGS: a file of game-controller mapping lines to add first
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 0);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    printf("no SDL: %s\n", SDL_GetError());
    return 1;
  }
  if (argc > 1 && SDL_GameControllerAddMappingsFromFile(argv[1]) < 1) {
    printf("no mapping from %s: %s\n", argv[1], SDL_GetError());
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  SDL_Joystick* joy = nullptr;
  SDL_GameController* pad = nullptr;
  SDL_Event e;
  Uint32 deadline = SDL_GetTicks() + 60000;
  while (SDL_GetTicks() < deadline) {
    if (!SDL_WaitEventTimeout(&e, 100)) continue;
    switch (e.type) {
      case SDL_JOYDEVICEADDED:
        if (joy) break;
        joy = SDL_JoystickOpen(e.jdevice.which);
        if (!joy) break;
        {
          char guid[64];
          SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), guid, sizeof guid);
          printf("joystick '%s' guid %s axes %d buttons %d hats %d\n", SDL_JoystickName(joy), guid,
                 SDL_JoystickNumAxes(joy), SDL_JoystickNumButtons(joy), SDL_JoystickNumHats(joy));
          printf("at open %d %d\n", SDL_JoystickGetAxis(joy, 0), SDL_JoystickGetAxis(joy, 1));
        }
        if (SDL_IsGameController(e.jdevice.which)) {
          pad = SDL_GameControllerOpen(e.jdevice.which);
          char* m = pad ? SDL_GameControllerMapping(pad) : nullptr;
          printf("gamepad '%s' mapping %s\n", pad ? SDL_GameControllerName(pad) : "?", m ? m : "?");
          SDL_free(m);
        } else {
          printf("no gamepad\n");
        }
        fflush(stdout);
        break;
      case SDL_JOYAXISMOTION:
        printf("j axis %d %d\n", e.jaxis.axis, e.jaxis.value);
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        printf("j button %d %d\n", e.jbutton.button, e.jbutton.state);
        break;
      case SDL_CONTROLLERAXISMOTION:
        printf("c axis %s %d\n",
               SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(e.caxis.axis)),
               e.caxis.value);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        printf("c button %s %d\n",
               SDL_GameControllerGetStringForButton(SDL_GameControllerButton(e.cbutton.button)),
               e.cbutton.state);
        break;
      case SDL_JOYDEVICEREMOVED:
        if (joy && e.jdevice.which == SDL_JoystickInstanceID(joy)) {
          printf("removed\n");
          if (pad) SDL_GameControllerClose(pad);
          SDL_JoystickClose(joy);
          SDL_Quit();
          return 0;
        }
        break;
    }
  }
  printf("timed out\n");
  return 1;
}
