"""An SSH server of the tests' own making (paramiko), for the tests only: SFTP over a folder,
logins by one user's password, a host key made at start, and after the login a flood of what
the client never asked for.

Prints "PORT <n> <fingerprint>" on its first line once it listens on 127.0.0.1 (the host
key's SHA256 fingerprint as ssh-keygen prints it), then serves one connection after another
until its standard input closes (so it never outlives the test that started it).

  --root DIR        what the client sees as "/" (its login starts there)
  --user NAME:PASSWORD
  --flood KIND      what is sent before each SFTP reply, COUNT messages in all, BURST at a time:
                      sftp-unknown-ids   SFTP data replies to request ids never sent
                      sftp-answered-ids  the status reply to the request just answered, again
                      unassigned         SSH messages of unassigned types
                      ignore, debug      SSH_MSG_IGNORE, SSH_MSG_DEBUG
                      other-channel      channel data to a channel never opened
                      window-adjust      window adjustments for the client's own channel
  --count N, --burst N, --size BYTES (each message's data; window adjustments carry none)
"""
import argparse
import base64
import hashlib
import os
import socket
import struct
import sys
import threading

import paramiko
from paramiko.common import (MSG_CHANNEL_DATA, MSG_CHANNEL_WINDOW_ADJUST, MSG_DEBUG, MSG_IGNORE)
from paramiko.message import Message
from paramiko.sftp import CMD_DATA, CMD_STATUS
from paramiko.sftp_attr import SFTPAttributes
from paramiko.sftp_handle import SFTPHandle
from paramiko.sftp_server import SFTPServer
from paramiko.sftp_si import SFTPServerInterface

UNASSIGNED_TYPES = [9, 25, 57, 85, 110, 150, 200]
NEVER_OPENED_CHANNEL = 0x00ABCDEF
NEVER_SENT_IDS = 0x7F000000


class Flood:
    def __init__(self, kind, count, burst, size):
        self.kind, self.left, self.burst, self.data = kind, count, burst, b"x" * size

    def before_reply(self, sftp, request_number):
        if self.kind in (None, "sftp-answered-ids"):
            return
        for _ in range(min(self.burst, self.left)):
            self.left -= 1
            if self.kind == "sftp-unknown-ids":
                sftp.send_raw(CMD_DATA, struct.pack(">I", NEVER_SENT_IDS + self.left) + self.string())
            else:
                sftp.sock.transport._send_user_message(self.message(sftp.sock))

    def after_reply(self, sftp, request_number):
        if self.kind != "sftp-answered-ids":
            return
        for _ in range(min(self.burst, self.left)):
            self.left -= 1
            sftp.send_raw(CMD_STATUS, struct.pack(">II", request_number, 0) + self.string() + self.string(b""))

    def string(self, data=None):
        data = self.data if data is None else data
        return struct.pack(">I", len(data)) + data

    def message(self, channel):
        m = Message()
        if self.kind == "unassigned":
            m.add_byte(bytes([UNASSIGNED_TYPES[self.left % len(UNASSIGNED_TYPES)]]))
            m.add_string(self.data)
        elif self.kind == "ignore":
            m.add_byte(bytes([MSG_IGNORE]))
            m.add_string(self.data)
        elif self.kind == "debug":
            m.add_byte(bytes([MSG_DEBUG]))
            m.add_boolean(False)
            m.add_string(self.data)
            m.add_string("")
        elif self.kind == "other-channel":
            m.add_byte(bytes([MSG_CHANNEL_DATA]))
            m.add_int(NEVER_OPENED_CHANNEL)
            m.add_string(self.data)
        elif self.kind == "window-adjust":
            m.add_byte(bytes([MSG_CHANNEL_WINDOW_ADJUST]))
            m.add_int(channel.remote_chanid)
            m.add_int(1)
        else:
            raise SystemExit("unknown flood: %s" % self.kind)
        return m


def flooding_sftp_server(flood):
    class FloodingSftpServer(SFTPServer):
        def send_raw(self, kind, body):
            self._send_packet(kind, body)

        def _process(self, t, request_number, msg):
            flood.before_reply(self, request_number)
            super()._process(t, request_number, msg)
            flood.after_reply(self, request_number)

    return FloodingSftpServer


class File(SFTPHandle):
    def stat(self):
        return SFTPAttributes.from_stat(os.fstat((self.readfile or self.writefile).fileno()))


def rooted_interface(root):
    class Rooted(SFTPServerInterface):
        def canonicalize(self, path):
            return os.path.normpath("/" + path).replace("//", "/")

        def real(self, path):
            return os.path.join(root, self.canonicalize(path).lstrip("/"))

        def attempt(self, call):
            try:
                return call()
            except OSError as e:
                return SFTPServer.convert_errno(e.errno)

        def open(self, path, flags, attr):
            def opened():
                fd = os.open(self.real(path), flags | getattr(os, "O_BINARY", 0), 0o644)
                mode = "rb" if (flags & 3) == os.O_RDONLY else ("wb" if (flags & 3) == os.O_WRONLY else "r+b")
                handle = File(flags)
                f = os.fdopen(fd, mode)
                handle.readfile = f if "r" in mode else None
                handle.writefile = f if mode != "rb" else None
                return handle
            return self.attempt(opened)

        def list_folder(self, path):
            def listed():
                folder = self.real(path)
                entries = []
                for name in os.listdir(folder):
                    attr = SFTPAttributes.from_stat(os.lstat(os.path.join(folder, name)))
                    attr.filename = name
                    entries.append(attr)
                return entries
            return self.attempt(listed)

        def stat(self, path):
            return self.attempt(lambda: SFTPAttributes.from_stat(os.stat(self.real(path))))

        def lstat(self, path):
            return self.attempt(lambda: SFTPAttributes.from_stat(os.lstat(self.real(path))))

        def remove(self, path):
            return self.attempt(lambda: os.remove(self.real(path)) or paramiko.SFTP_OK)

        def rename(self, old, new):
            def renamed():
                if os.path.exists(self.real(new)):
                    return paramiko.SFTP_FAILURE
                os.rename(self.real(old), self.real(new))
                return paramiko.SFTP_OK
            return self.attempt(renamed)

        def posix_rename(self, old, new):
            return self.attempt(lambda: os.replace(self.real(old), self.real(new)) or paramiko.SFTP_OK)

        def mkdir(self, path, attr):
            return self.attempt(lambda: os.mkdir(self.real(path)) or paramiko.SFTP_OK)

        def rmdir(self, path):
            return self.attempt(lambda: os.rmdir(self.real(path)) or paramiko.SFTP_OK)

    return Rooted


class Server(paramiko.ServerInterface):
    def __init__(self, user, password):
        self.user, self.password = user, password

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        ok = username == self.user and password == self.password
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def serve(connection, key, args):
    user, password = args.user.split(":", 1)
    transport = paramiko.Transport(connection)
    transport.add_server_key(key)
    flood = Flood(args.flood, args.count, args.burst, args.size)
    transport.set_subsystem_handler("sftp", flooding_sftp_server(flood), rooted_interface(args.root))
    try:
        transport.start_server(server=Server(user, password))
    except (paramiko.SSHException, EOFError, OSError):
        return
    while transport.is_active():
        transport.join(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--flood")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--burst", type=int, default=64)
    parser.add_argument("--size", type=int, default=30000)
    args = parser.parse_args()

    key = paramiko.ECDSAKey.generate(bits=256)
    fingerprint = base64.b64encode(hashlib.sha256(key.asbytes()).digest()).decode().rstrip("=")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d SHA256:%s" % (listener.getsockname()[1], fingerprint), flush=True)

    def end_with_stdin():
        sys.stdin.read()
        os._exit(0)
    threading.Thread(target=end_with_stdin, daemon=True).start()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, key, args), daemon=True).start()


if __name__ == "__main__":
    main()
