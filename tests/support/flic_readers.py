#!/usr/bin/python3
"""Reads a FLIC file with the other decoders this machine has, as the
programs that will play our files might: ffmpeg (libavcodec), Pillow's
FLI reader and GStreamer's flxdec.  One line a reader:

    READER absent
    READER whole=yes|no pictures=N exact=yes|no|- [why]

`whole`: the reader went through every frame without an error and gave a
picture for each (ffmpeg and flxdec give the ring frame's too, Pillow stops
before it: with --expect, the expected pictures are counted, ring included,
else the header's frames).  `exact`: its pictures are those of the folder
named by --expect (flcframes --indexed of the same file: palette PNGs
0001.png ...), colour for colour for ffmpeg and flxdec, index for index for
Pillow, which keeps the indices.  '-' when nothing was expected or the
pictures could not be compared.

    flic_readers.py FILE [--expect DIR] [--readers ffmpeg,pillow,flxdec]
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def header(path):
    with open(path, 'rb') as f:
        head = f.read(128)
    if len(head) < 128:
        raise SystemExit(f'{path}: no FLIC header')
    frames, width, height = struct.unpack_from('<HHH', head, 6)
    return frames, width, height


def expected_pictures(folder):
    """The expected pictures as (indices, rgb) byte strings, in order."""
    if not folder:
        return None
    try:
        from PIL import Image
    except ImportError:
        return None
    out = []
    for name in sorted(glob.glob(os.path.join(folder, '[0-9]*.png'))):
        with Image.open(name) as im:
            if im.mode != 'P':
                return None
            out.append((im.tobytes(), im.convert('RGB').tobytes()))
    return out or None


def frames_of(raw, size):
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def exact_text(got, want, field, count):
    """The first `count` pictures compared (a ring frame's return to the
    first picture is no picture of the pass, and some readers skip it)."""
    if want is None or got is None:
        return '-'
    n = min(count, len(want))
    if len(got) < n:
        return 'no'
    return 'yes' if all(g == w[field] for g, w in zip(got[:n], want[:n])) else 'no'


def line(name, whole, pictures, exact, why=''):
    text = f'{name} whole={"yes" if whole else "no"} pictures={pictures} exact={exact}'
    return text + (f' {why}' if why else '')


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def read_ffmpeg(path, count, width, height, want, with_ring):
    if not shutil.which('ffmpeg'):
        return 'ffmpeg absent'
    r = run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-fps_mode', 'passthrough',
             '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'])
    got = frames_of(r.stdout, width * height * 3)
    why = r.stderr.decode(errors='replace').strip().splitlines()
    whole = r.returncode == 0 and not why and len(got) >= with_ring
    return line('ffmpeg', whole, len(got), exact_text(got, want, 1, count), why[0] if why else '')


def read_pillow(path, count, want):
    try:
        from PIL import Image
    except ImportError:
        return 'pillow absent'
    got = []
    why = ''
    try:
        with Image.open(path) as im:
            for k in range(getattr(im, 'n_frames', 1)):
                im.seek(k)
                im.load()
                got.append(im.tobytes())
    except Exception as e:  # a reader that stops tells it by raising
        why = f'{type(e).__name__}: {e}'
    whole = not why and len(got) >= count
    return line('pillow', whole, len(got), exact_text(got, want, 0, count), why)


def read_flxdec(path, count, width, height, want, with_ring):
    gst = shutil.which('gst-launch-1.0')
    if not gst or run(['gst-inspect-1.0', 'flxdec']).returncode != 0:
        return 'flxdec absent'
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, 'frames.raw')
        # Four bytes a pixel: rows with no padding.  The file in blocks
        # smaller than the default: flxdec gives no picture at all of a file
        # that arrives in one block, whatever it holds.
        r = run([gst, '-q', 'filesrc', f'location={path}', 'blocksize=1024', '!', 'flxdec', '!', 'videoconvert', '!',
                 'video/x-raw,format=RGBx', '!', 'filesink', f'location={out}'])
        raw = open(out, 'rb').read() if os.path.exists(out) else b''
    got = [bytes(b for i, b in enumerate(f) if i % 4 != 3) for f in frames_of(raw, width * height * 4)] \
        if want is not None else None
    n = len(raw) // (width * height * 4)
    why = r.stderr.decode(errors='replace').strip().splitlines()
    failed = r.returncode != 0 or any('ERROR' in w for w in why)
    whole = not failed and n >= with_ring
    err = next((w for w in why if 'ERROR' in w or 'error' in w), '')
    return line('flxdec', whole, n, exact_text(got, want, 1, count), err[:160])


def main():
    p = argparse.ArgumentParser()
    p.add_argument('file')
    p.add_argument('--expect')
    p.add_argument('--readers', default='ffmpeg,pillow,flxdec')
    a = p.parse_args()
    frames, width, height = header(a.file)
    want = expected_pictures(a.expect)
    # the header's frames, the ring frame not among them
    count = frames
    with_ring = len(want) if want is not None else frames
    for reader in a.readers.split(','):
        if reader == 'ffmpeg':
            print(read_ffmpeg(a.file, count, width, height, want, with_ring), flush=True)
        elif reader == 'pillow':
            print(read_pillow(a.file, count, want), flush=True)
        elif reader == 'flxdec':
            print(read_flxdec(a.file, count, width, height, want, with_ring), flush=True)
        else:
            sys.exit(f'unknown reader {reader}')


if __name__ == '__main__':
    main()
