#!/usr/bin/python3
"""The window's start under Xvfb, its texts read over AT-SPI, for the starts that must end the program:
  no-sound  no sound server, so no play device: "Audio play device could not be found. ..." followed by what
            was found (no sound server answering at the socket tried) and what to start, and status 0;
  no-drive  the sound server of the test script but no optical drive: the no-drive message, the question
            (answered No) and status 0;
  first-run the sound server and a virtual drive on a clean public folder: the first-run message, the
            properties dialog listing the play devices `sorvin-audio devices` prints, OK, a settings file of
            34 lines, the demo question (answered No).

usage: start_acceptance.py SORVIN_EXECUTABLE no-sound|no-drive|first-run [SORVIN_AUDIO]
(run inside dbus-run-session)
Runs its own Xvfb; every wait is bounded.
"""
import os
import subprocess
import sys
import tempfile
import time

from window_harness import fail, find_app, find_button, in_private_session, start_xvfb, texts_of, window_env


def main():
    program, mode = sys.argv[1], sys.argv[2]
    if mode != 'no-sound' and os.environ.get('SORVIN_SOUND_SERVER') != '1':
        print('SKIP: no private sound server (run through scripts/test.sh)')
        sys.exit(77)
    in_private_session()
    if mode == 'no-sound':
        steps = [('Audio play device could not be found.', 'OK')]
    elif mode == 'no-drive':
        steps = [('There is no optical disc drive installed on your computer.', 'OK'),
                 ('Do you want to download the virtual CD drive manager now?', 'No')]
    else:
        steps = [('Please select audio properties for the program.', 'OK'),
                 ('AudioPlayDevice', 'OK'),
                 ('Do you want to load the simple audio lyrics demo?', 'No')]
    import pyatspi  # noqa: E402  (needs the session bus of this process)

    work = tempfile.mkdtemp(prefix='sorvin-accept-')
    os.makedirs(os.path.join(work, 'public'))
    os.makedirs(os.path.join(work, 'drives'))  # no virtual drive, unless first-run makes one
    if mode == 'first-run':
        disc = os.path.join(work, 'drives', 'cd')
        os.makedirs(disc)
        with open(os.path.join(disc, 'disc.bin'), 'wb') as f:
            f.write(b'\x01' * 2352 * 75)
        with open(os.path.join(disc, 'disc.cue'), 'w') as f:
            f.write('FILE "disc.bin" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n')
    xvfb, display = start_xvfb()
    env = window_env(display, work)
    if mode == 'no-sound':
        env['PULSE_SERVER'] = 'unix:' + os.path.join(work, 'no-server')  # ALSA's default cannot connect
    sorvin = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = []
    try:
        deadline = time.time() + 60
        step = 0
        dialog_texts = []
        while time.time() < deadline and sorvin.poll() is None and not (mode == 'first-run' and step == len(steps)):
            app = find_app(pyatspi)
            if app is not None:
                texts = texts_of(app)
                for t in texts:
                    if t not in seen:
                        seen.append(t)
                if step == 1 and mode == 'first-run' and any(t.startswith(steps[1][0]) for t in texts):
                    dialog_texts = list(texts)
                if step < len(steps) and any(t.startswith(steps[step][0]) for t in texts):
                    button = find_button(app, steps[step][1])
                    if button is not None:
                        button.queryAction().doAction(0)
                        step += 1
            time.sleep(0.3)
        if mode == 'first-run':
            if step < len(steps):
                fail('"%s" not answered; texts seen: %r' % (steps[step][0], seen))
            listed = subprocess.run([sys.argv[3], 'devices'], env=env, capture_output=True, text=True).stdout
            play = [line.split(' ', 2)[2] for line in listed.splitlines() if line.startswith('play ')]
            missing = [name for name in play if name not in dialog_texts]
            if not play or missing:
                fail('play devices %r not in the dialog %r' % (missing or play, dialog_texts))
            settings = os.path.join(work, 'public', 'SVRegistration')
            files = [os.path.join(settings, n) for n in os.listdir(settings)] if os.path.isdir(settings) else []
            lines = open(files[0], 'rb').read().split(b'\r\n')[:-1] if files else []
            if len(lines) != 34:
                fail('settings file %r has %d lines' % (files, len(lines)))
            print('ok: first run, %d play devices listed, 34 settings lines' % len(play))
            return
        try:
            status = sorvin.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail('the program did not end; texts seen: %r' % seen)
        if step < len(steps):
            fail('"%s" not answered; texts seen: %r' % (steps[step][0], seen))
        if status != 0:
            fail('status %d' % status)
        if mode == 'no-sound':
            # The machine's own findings follow the text, naming the socket the sound server was looked for at.
            socket = os.path.join(work, 'no-server')
            found = [t for t in seen if t.startswith(steps[0][0]) and 'no sound server answers' in t and
                     socket in t and 'Start the sound server' in t]
            if not found:
                fail('the no-device message does not say what was found; texts seen: %r' % seen)
        print('ok: %r' % [t for t in seen if any(t.startswith(s[0]) for s in steps)])
    finally:
        if sorvin.poll() is None:
            sorvin.kill()
            sorvin.wait()
        xvfb.terminate()
        xvfb.wait()
        subprocess.call(['rm', '-rf', work])


main()
