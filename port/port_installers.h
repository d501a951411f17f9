#pragma once
// The port's installers, run by the entry point in this order:
// GameHooks::install, Cheats::setup, FreeCamera::setup, QuickSave::setup,
// ActorList::setup, PostEffects::setup, then MouseLook::setup and
// BlackBox::hookCdRead. Each wraps the current entries of the guest
// function table, so later installers wrap earlier ones.

class PS2Runtime;

#include "port/game_hooks.h"

#include "port/cheats.h"

#include "port/free_camera.h"

#include "port/quick_save.h"

#include "port/actor_list.h"

#include "port/post_effects.h"
