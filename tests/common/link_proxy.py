#!/usr/bin/env python3
"""A link of the tests' and benchmarks' own between a client and a server on 127.0.0.1.

usage: link_proxy.py RECORDS TARGET_PORT [--delay-ms N] [--rate BYTES_PER_SECOND] [--per-connection 1]
                     [--cut-at BYTES]

Every piece is passed on N ms after it came (each way), and each way passes at most RATE bytes a
second over all connections together: a slow line with latency, where the kernel has no netem.
With --per-connection 1 the rate holds for each connection on its own instead, as where a
provider or a long path limits every connection.
With --cut-at, every connection is cut once the clients have sent that many bytes in all, and the
link stays down: later connections are closed at once. Prints "PORT n" once it listens; the bytes passed each way are in
RECORDS/passed as "UP DOWN".
Each way of a connection holds at most twice what the line carries in one delay (and at least
256 KiB) on its way: a sender is held back as by a real line, and the link's memory stays bounded
however fast the client writes.
"""
import asyncio
import os
import sys

args = sys.argv[1:]
COUNTS = os.path.join(args[0], "passed")
args = args[1:]
TARGET = int(args[0])
opts = {"delay-ms": 0, "rate": 0, "cut-at": -1, "per-connection": 0}
i = 1
while i < len(args):
    opts[args[i][2:]] = int(args[i + 1])
    i += 2
DELAY = opts["delay-ms"] / 1000.0
RATE = opts["rate"]
passed = {"up": 0, "down": 0}
free_at = {"up": 0.0, "down": 0.0}
writers = set()
cut = [False]
WINDOW = max(2 * RATE * DELAY, 256 << 10) if RATE else 4 << 20


def note():
    with open(COUNTS + ".tmp", "w") as f:
        f.write("%d %d" % (passed["up"], passed["down"]))
    os.replace(COUNTS + ".tmp", COUNTS)


async def pump(way, reader, writer):
    loop = asyncio.get_running_loop()
    line = {way: 0.0} if opts["per-connection"] else free_at
    queue = asyncio.Queue()
    held = [0]  # bytes read and not yet written on
    room = asyncio.Event()
    room.set()
    gone = [False]

    async def send():
        try:
            while True:
                item = await queue.get()
                if item is None:
                    break
                came, data = item
                at = came + DELAY
                if RATE:
                    # A sender woken late may catch up on a few milliseconds, or every
                    # late wake-up would cost the line its rate.
                    start = max(loop.time() - 0.01, line[way])
                    line[way] = start + len(data) / RATE
                    at = max(at, line[way])
                wait = at - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
                held[0] -= len(data)
                if held[0] < WINDOW:
                    room.set()
            writer.close()
        finally:
            # A far side gone: the reader stops waiting and stops reading.
            gone[0] = True
            room.set()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data or gone[0]:
                break
            passed[way] += len(data)
            if way == "up" and opts["cut-at"] >= 0 and not cut[0] and passed["up"] >= opts["cut-at"]:
                cut[0] = True
                for w in list(writers):
                    w.transport.abort()
                break
            held[0] += len(data)
            if held[0] >= WINDOW:
                room.clear()
            await queue.put((loop.time(), data))
            await room.wait()
    except (ConnectionError, OSError):
        pass
    finally:
        await queue.put(None)
        try:
            await sender
        except (ConnectionError, OSError):
            pass
        note()


async def serve(client_reader, client_writer):
    if cut[0]:
        client_writer.transport.abort()
        return
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", TARGET)
    except OSError:
        client_writer.close()
        return
    writers.update({client_writer, server_writer})
    await asyncio.gather(pump("up", client_reader, server_writer), pump("down", server_reader, client_writer))
    writers.difference_update({client_writer, server_writer})


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
