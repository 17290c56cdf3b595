#include "platform/speaker/speaker.h"

#include <cstdlib>

void speaker_close() {}
SpeakerOutput speaker_output() { return {}; }
void speaker_tone(int freq_hz, int ms) {}
void speaker_silence(int ms) {}
void speaker_bell() {}
void speaker_record(std::vector<SpeakerEvent>* events) {}
