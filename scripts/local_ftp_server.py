"""A local pyftpdlib server on a free port of 127.0.0.1, for the tests and the demo.

Prints "PORT <n>" on its first line once it listens, then serves until its standard input
closes (so it never outlives the test that started it).

  --root DIR              home of every user
  --user NAME:PASSWORD:PERM  may repeat; PERM as pyftpdlib's (elradfmwMT for everything)
  --no-mlst               offer neither MLST nor MLSD, so clients must use LIST
  --tls CERT KEY          explicit TLS required on the control and data connections
  --implicit-tls          with --tls: TLS from the connection's first byte (implicit FTPS),
                          the greeting inside it
  --drop-first-upload-after N  the first upload's data connection is reset after N bytes
                          (426 on the control connection), as a link that drops would
  --only-from ADDRESS     turns away every control connection from another address (data
                          connections must come from the control connection's, as always)
"""
import argparse
import logging
import os
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--no-mlst", action="store_true")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--weak-keys", action="store_true",
                        help="with --tls: serve keys below OpenSSL's security level 2 (an RSA-1024 certificate)")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--drop-first-upload-after", type=int, default=0)
    parser.add_argument("--only-from")
    args = parser.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, password, perm = spec.split(":", 2)
        authorizer.add_user(name, password, args.root, perm=perm)

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        def handle(self):
            if args.only_from and self.remote_ip != args.only_from:
                self.respond("421 Only %s may connect." % args.only_from)
                self.close_when_done()
                return
            super().handle()

    if args.tls:
        Handler.certfile, Handler.keyfile = args.tls
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        if args.weak_keys:
            # A server that still offers what Debian's own floor refuses: the client's floor is tested.
            from OpenSSL import SSL
            context = SSL.Context(SSL.TLS_SERVER_METHOD)
            context.set_cipher_list(b"DEFAULT:@SECLEVEL=0")
            context.use_certificate_chain_file(args.tls[0])
            context.use_privatekey_file(args.tls[1])
            Handler.ssl_context = context

    if args.tls and args.implicit_tls:
        class ImplicitHandler(Handler):
            def handle(self):
                self.secure_connection(self.ssl_context)

            def handle_ssl_established(self):
                FTPHandler.handle(self)  # the greeting, once inside TLS

        Handler = ImplicitHandler

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.passive_ports = None
    Handler.masquerade_address = None
    if args.no_mlst:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items()
                              if k not in ("MLST", "MLSD")}

    if args.drop_first_upload_after:
        limit = args.drop_first_upload_after

        class DroppingData(Handler.dtp_handler):
            dropped = False

            def handle_read(self):
                super().handle_read()
                if self.receive and not DroppingData.dropped and self.tot_bytes_received >= limit:
                    DroppingData.dropped = True
                    self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                    self.close()

            handle_read_event = handle_read  # as the handler itself binds it

        Handler.dtp_handler = DroppingData

    server = FTPServer((args.host, 0), Handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    def stop_when_stdin_closes():
        try:
            sys.stdin.read()
        finally:
            os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
