#!/usr/bin/python3
"""The window's controls as a screen reader finds them: the window under Xvfb with the test script's sound
server (the program needs a play device to start), every control read over AT-SPI.

usage: controls_acceptance.py SORVIN CASE    (run inside dbus-run-session)
cases:
  accessible-names  every button, check box, combo box, list, bar and text of the window has a name; each bar
                    is named for what it sets ("Volume", "Position", "Equaliser 1 kHz", ...), whatever value
                    its hint shows
Skips (status 77) outside the test script's sound server, and where AT-SPI cannot start. Every wait is bounded.
"""
import os
import sys

from window_harness import Drives, Skip, Window, fail, run_case, tone, write_playlist, write_settings, write_wav

# The names of the window's bars, whether shown or not (the sync bar sits in the hidden lyrics panel).
BAR_NAMES = sorted(['Volume', 'Record volume', 'Position', 'Lyrics sync'] +
                   ['Equaliser %s' % band for band in ('31.25 Hz', '62.5 Hz', '125 Hz', '250 Hz', '500 Hz',
                                                       '1 kHz', '2 kHz', '4 kHz', '8 kHz', '16 kHz')])
# Roles a user acts on; each shown one needs a name. Qt's own lists inside a combo box are not shown.
NAMED_ROLES = ('push button', 'toggle button', 'check box', 'combo box', 'slider', 'list', 'text', 'entry')


class Context:
    def __init__(self, program, work):
        self.program, self.work = program, work
        self.window = None

    def finish(self):
        if self.window is not None:
            self.window.close()
        self.window = None


def accessibility_bus():
    """The AT-SPI registry of this session, or Skip with the reason it cannot be had."""
    try:
        import pyatspi
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as error:  # the module, the bus or the registry daemon missing
        raise Skip('AT-SPI cannot start: %s' % error)


def case_accessible_names(ctx):
    accessibility_bus()
    media = os.path.join(ctx.work, 'media')
    public = os.path.join(ctx.work, 'public')
    os.makedirs(media)
    os.makedirs(public)
    Drives(ctx.work).add([])  # without an optical drive the program does not start
    song = os.path.join(media, 'song.wav')
    write_wav(song, tone(440.0, 1.0))
    playlist = os.path.join(media, 'list.slist')
    write_playlist(playlist, [(song, 'None')])
    write_settings(public, 0)
    ctx.window = w = Window(ctx.program, ctx.work, playlist)
    showing = w.pyatspi.STATE_SHOWING
    controls = w.nodes(lambda n: n.getRoleName() in NAMED_ROLES)
    shown = [n for n in controls if n.getState().contains(showing)]
    unnamed = ['%s (%s)' % (n.getRoleName(), n.description or 'no hint') for n in shown if not (n.name or '').strip()]
    if unnamed:
        fail('%d of %d shown controls have no name: %s' % (len(unnamed), len(shown), ', '.join(unnamed)))
    bars = sorted(n.name for n in controls if n.getRoleName() == 'slider')
    if bars != BAR_NAMES:
        fail('the bars are named %r, expected %r' % (bars, BAR_NAMES))
    texts = [n.name for n in controls if n.getRoleName() in ('text', 'entry')]
    if 'Lyrics' not in texts:
        fail('no text control named "Lyrics" (the lyrics memo): %r' % texts)
    return '%d controls read, the %d shown all named; bars: %s' % (len(controls), len(shown), ', '.join(bars))


CASES = {'accessible-names': case_accessible_names}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__)
        sys.exit(2)
    program, case = sys.argv[1:]
    run_case(CASES[case], lambda work: Context(program, work), 'sorvin-controls-')


if __name__ == '__main__':
    main()
