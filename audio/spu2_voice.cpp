// The public block decoder; the voice step itself is inline in
// spu2_voice_step.h, where the mixer's loop reaches it.

#include "audio/spu2_voice_step.h"

void Spu2::decodeVoiceBlock(Spu2Voice& voice) { decodeBlock(voice); }
