#!/usr/bin/env python3
"""Stands between an RFC 2217 client and an RFC 2217 server (ser2net in the tests) and
passes every byte both ways, except the server's modem-state reports while it is told to
report the lines high: a server that cannot read its device's modem lines (ser2net on a
pseudo-terminal) then looks like one whose device holds CTS, DSR and DCD high.

    rfc2217_lines.py PORT_FILE SERVER_PORT [TOLD_FILE [MARK_HEX]]

Listens on a free port of 127.0.0.1 and writes it to PORT_FILE; each client is joined to a
new connection to SERVER_PORT on 127.0.0.1. At the start the lines are reported high.
SIGUSR2: the server's own reports from now on (its last one is passed on at once);
SIGUSR1: the lines high again (told at once). Each time a switch has been told to the client,
"high" or "low" is added to TOLD_FILE, a line of its own, and the bytes MARK_HEX (hex) follow
the report to the client: seen by the client, they show that it has taken the report."""
import select
import signal
import socket
import sys

IAC, SB, SE = 255, 250, 240
COM_PORT, NOTIFY_MODEMSTATE = 44, 107
HIGH = 0x10 | 0x20 | 0x80  # CTS, DSR, DCD

high = True
told = True  # the client has heard the mode in force
told_file = None  # where each switch told is noted
mark = b""  # what follows each switch told


def switch(to_high):
    global high, told
    high, told = to_high, False


signal.signal(signal.SIGUSR1, lambda *_: switch(True))
signal.signal(signal.SIGUSR2, lambda *_: switch(False))


def report(value):
    body = bytes([value, IAC]) if value == IAC else bytes([value])
    return bytes([IAC, SB, COM_PORT, NOTIFY_MODEMSTATE]) + body + bytes([IAC, SE])


class ServerReader:
    """The server's stream a byte at a time; modem-state reports come out rewritten."""

    def __init__(self):
        self.state = "data"
        self.sub = bytearray()
        self.last = 0  # the server's last reported lines

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == SB:
                    self.state, self.sub = "sub", bytearray()
                else:
                    out += bytes([IAC, b])
                    self.state = "option" if b in (251, 252, 253, 254) else "data"
            elif self.state == "option":
                out.append(b)
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub_iac"
                else:
                    self.sub.append(b)
            elif self.state == "sub_iac":
                if b == IAC:
                    self.sub.append(IAC)
                    self.state = "sub"
                    continue
                self.state = "data"
                sub = bytes(self.sub)
                if len(sub) == 3 and sub[0] == COM_PORT and sub[1] == NOTIFY_MODEMSTATE:
                    self.last = sub[2]
                    out += report(HIGH if high else self.last)
                else:
                    out += bytes([IAC, SB]) + sub.replace(b"\xff", b"\xff\xff") + bytes([IAC, b])
        return bytes(out)


def serve(listener, server_port):
    global told
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", server_port))
    reader = ServerReader()
    told = True
    try:
        while True:
            try:
                ready, _, _ = select.select([client, server], [], [], 0.1)
            except InterruptedError:
                ready = []
            if not told and reader.state == "data":
                client.sendall(report(HIGH if high else reader.last) + mark)
                told = True
                if told_file:
                    with open(told_file, "a") as f:
                        f.write("high\n" if high else "low\n")
            for s in ready:
                data = s.recv(4096)
                if not data:
                    return
                if s is server:
                    client.sendall(reader.feed(data))
                else:
                    server.sendall(data)
    except (ConnectionError, OSError):
        return
    finally:
        client.close()
        server.close()


def main():
    global told_file, mark
    port_file, server_port = sys.argv[1], int(sys.argv[2])
    told_file = sys.argv[3] if len(sys.argv) > 3 else None
    mark = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    while True:
        try:
            serve(listener, server_port)
        except InterruptedError:
            pass


if __name__ == "__main__":
    main()
