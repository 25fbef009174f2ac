#!/usr/bin/env python3
"""A link of the tests' and benchmarks' own between a client and a server on 127.0.0.1.

usage: link_proxy.py RECORDS TARGET_PORT [--delay-ms N] [--rate BYTES_PER_SECOND] [--cut-at BYTES]

Every piece is passed on N ms after it came (each way), and each way passes at most RATE bytes a
second over all connections together: a slow line with latency, where the kernel has no netem.
With --cut-at, every connection is cut once the clients have sent that many bytes in all, and the
link stays down: later connections are closed at once. Prints "PORT n" once it listens; the bytes passed each way are in
RECORDS/passed as "UP DOWN".
"""
import asyncio
import os
import sys

args = sys.argv[1:]
COUNTS = os.path.join(args[0], "passed")
args = args[1:]
TARGET = int(args[0])
opts = {"delay-ms": 0, "rate": 0, "cut-at": -1}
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


def note():
    with open(COUNTS + ".tmp", "w") as f:
        f.write("%d %d" % (passed["up"], passed["down"]))
    os.replace(COUNTS + ".tmp", COUNTS)


async def pump(way, reader, writer):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            item = await queue.get()
            if item is None:
                break
            came, data = item
            at = came + DELAY
            if RATE:
                start = max(loop.time(), free_at[way])
                free_at[way] = start + len(data) / RATE
                at = max(at, free_at[way])
            wait = at - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            passed[way] += len(data)
            if way == "up" and opts["cut-at"] >= 0 and not cut[0] and passed["up"] >= opts["cut-at"]:
                cut[0] = True
                for w in list(writers):
                    w.transport.abort()
                break
            await queue.put((loop.time(), data))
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
