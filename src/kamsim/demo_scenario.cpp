// The built-in demo scenario, so the in-process simulator needs no file. Keep it the
// same as scenarios/demo.scn (a test compares the two).
#include "kamsim/kamsim.h"

namespace kamsim {

// Hands out the demo script as one raw string literal, so the pointer stays valid for the whole
// run and is not to be freed. Nothing is parsed here. Everything between the SCN delimiters
// belongs to the text, the # lines and line ends included, so a note added in there changes what
// the function returns and must be made in scenarios/demo.scn as well.
const char* demo_scenario_text() {
    return R"SCN(# The demo: what the simulated KAM does when nothing else is said.
# Switch Quorrel into host mode (ALT-H) and within seconds the monitor window shows
# traffic and K1ABC calls in on VHF stream B. Type to K1ABC in its window: it answers
# every line (ask about its name, rig or weather; "bye" ends the contact).
name demo

reply K1ABC name "My name is Al, Al in Boston."
reply K1ABC rig "Rig here is a KAM and a 2 m radio at 25 W into a J-pole."
reply * weather "Sunny and 22 C here, a fine day for radio."
reply * qth "QTH is the simulator, grid FN42."

host 1 monitor 1 W1AW>QST "QST de W1AW: the bulletin station is on the air."
host 3 call 1 B K1ABC
+1.5 say 1 B "Hello from K1ABC, thanks for taking my call!"
+1.5 say 1 B "Type anything and I will answer. Ask my name, rig, QTH or weather; bye ends."
host 8 monitor 1 N0DX>CQ "CQ CQ de N0DX, anyone on frequency?"
host 20 monitor 2 DL1XYZ>ID "DL1XYZ on HF packet, beacon."
host 30 cws 20
host 45 monitor 1 W1AW>QST "QST de W1AW: next bulletin in one hour."
host 60 amtor-call W2XYZ
+2 amtor-say "RYRYRY de W2XYZ: AMTOR link up, how copy? +?"
+1 amtor-over
)SCN";
}

} // namespace kamsim
