#!/usr/bin/env bash
# scripts/run on a clone not built yet shows the build's progress on the terminal
# before the program starts (not a blank screen while it builds). The tree is a copy of
# the scripts with a stand-in cmake on PATH, whose build prints ninja's [n/N] lines
# slowly, and a stand-in quorrel.
source "$(dirname "$0")/lib.sh"
: "${QUORREL_SRC:?QUORREL_SRC must name the source tree}"

tree="$E2E_DIR/tree"
mkdir -p "$tree/scripts" "$E2E_DIR/bin"
cp "$QUORREL_SRC/scripts/run" "$QUORREL_SRC/scripts/build.sh" "$QUORREL_SRC/scripts/deps.sh" "$tree/scripts/"
cat > "$E2E_DIR/bin/cmake" <<SH
#!/usr/bin/env bash
if [ "\$1" = --build ]; then
  for i in 1 2 3; do echo "[\$i/3] Building CXX object src/part\$i.o"; sleep 0.7; done
  mkdir -p "$tree/build"
  printf '#!/bin/sh\necho "the program runs in \$(pwd)"\nsleep 30\n' > "$tree/build/quorrel"
  chmod +x "$tree/build/quorrel"
else
  mkdir -p "$tree/build" && : > "$tree/build/build.ninja"
fi
SH
chmod +x "$E2E_DIR/bin/cmake"

start_in "$E2E_DIR" env PATH="$E2E_DIR/bin:$PATH" bash "$tree/scripts/run"
wait_for "[1/3] Building CXX object src/part1.o" 10
wait_for "[3/3] Building CXX object src/part3.o" 5
wait_for "the program runs in $tree/build/demo" 5
pass
