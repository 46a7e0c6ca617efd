"""One palette everywhere: channels 1 and 2 have the same colours in rz740ctl's SVG chart, on the
dashboard's page and in the Python example (each in its own language, so a copy that drifts
fails here)."""
import os
import re

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "..")


def colours(path, pattern):
    with open(os.path.join(ROOT, path)) as f:
        match = re.search(pattern, f.read(), re.S)
    assert match, f"{path}: the channel colours are not where this test looks ({pattern})"
    return [c.lower() for c in match.groups()]


def test_the_channel_colours_agree():
    chart = colours("tools/chart.cpp", r'"channel 1 actual", "(#[0-9a-fA-F]{6})".*?"channel 2 actual", "(#[0-9a-fA-F]{6})"')
    page = colours("tools/dashboard/web/dashboard.js", r"channel: \['(#[0-9a-fA-F]{6})', '(#[0-9a-fA-F]{6})'\]")
    example = colours("python/examples/live_plot.py", r'\(\(1, "(#[0-9a-fA-F]{6})"\), \(2, "(#[0-9a-fA-F]{6})"\)\)')
    docs = colours("docs/DASHBOARD.md", r"Channel 1 is drawn in blue \(`(#[0-9a-f]{6})`\) and channel 2 in red\s+\(`(#[0-9a-f]{6})`\)")
    assert chart == page == example == docs, (chart, page, example, docs)
