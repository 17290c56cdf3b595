#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT while the title screen waits at start-up.
source "$(dirname "$0")/signals_lib.sh"
reach_startup() { :; }
for_each_signal startup
