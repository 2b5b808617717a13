#!/usr/bin/env python3
"""Race the same frame-timed key scripts on several builds of the game,
headless on virtual time, and compare the time slips of every race.

Each build is a cmake build folder holding `zept` and `game/`. The key
scripts are made from the scenarios' routes and driving lines as they stand
at --routes-rev (frame-timed there, so that an older build reads them too).
Every run plays in a fresh copy of the game folder under a temporary
directory; the event logs stay there (the path is printed).
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

SLIP_FIELDS = ["driver", "rt", "ft60", "ft330", "ft660", "ft1000", "et", "speed", "winner", "margin"]
STARTUP_VIDEOS = ["ESRB.bik", "Palvento.bik", "KORMIVEX.BIK", "RENDER.BIK"]
CLASS_NAMES = ["Top Fuel", "Funny Car", "Pro Stock"]
TRACKS = 19  # the quick race's track page


# ---------------------------------------------------------------------------
# Key scripts, from the scenarios' headers at a given commit.

def header_strings(rev, path):
    """The raw-string constants of a header: NAME = [std::string(OTHER) +] R"(...)"."""
    text = subprocess.run(["git", "-C", REPO, "show", f"{rev}:{path}"], check=True,
                          capture_output=True, text=True).stdout
    found = {}
    pattern = re.compile(r'(\w+)\s*=\s*(?:std::string\((\w+)\)\s*\+\s*)?R"\((.*?)\)"\s*;', re.S)
    for name, base, literal in pattern.findall(text):
        found[name] = (found.get(base, "") if base else "") + literal
    return found


def in_frames(script):
    """A by-time script's times in frames of 1/60 s, for builds that read
    frame-timed lines only."""
    def frames(m):
        return str(round(float(m.group(1)) * 60))
    return re.sub(r"(\d+(?:\.\d+)?)s\b", frames, script)


class Routes:
    def __init__(self, rev, pro_rev):
        r = header_strings(rev, "tests/scenarios/key_routes.h")
        d = header_strings(rev, "tests/scenarios/key_driving.h")
        self.r, self.d = r, d
        # The difficulty set to pro on the options page: a later route, its
        # keys frame-timed and its pages the same in the older builds.
        self.to_race_page_at_pro = header_strings(pro_rev, "tests/scenarios/key_routes.h")["toRacePageAtPro"]
        self.pro_d = header_strings(pro_rev, "tests/scenarios/key_driving.h")

    @staticmethod
    def class_to_car_select(car_class):
        return "+30 Down\n" * car_class + "+10 Return\n"

    def race_page_to_quick_set(self, car_class):
        return ("+10 Return          # quick race: the class select\nwait pageReady set=main id=ABDE01\n" +
                self.class_to_car_select(car_class) + "wait pageReady set=main id=ABDE03\n" +
                "+10 Right\n+30 Right\n" +
                "+10 Return          # a driver: the opponent select\nwait pageReady set=main id=ABDE05\n" +
                "+10 Return\n")

    def driving(self, car_class, pro=False):
        # Keys still held when the run is over are let go, so that none
        # reaches the pages after the race.
        tail = "release +1 Up\nrelease +1 Down\nrelease +1 Left Shift\n"
        if pro:
            return in_frames(self.pro_by_time(car_class)) + "wait carRun lane=0\n" + tail
        if car_class == 2:
            return self.d["proStockRunToAStop"] + tail
        return self.d["fuelCarToTheGreen"] + self.d["fuelCarRunToAStop"] + tail

    def pro_by_time(self, car_class):
        """The pro difficulty's driving (no staging assist), as the later
        scenarios compose it from their by-time lines."""
        def back_up(shifts):
            return ("wait prompt lane=0 id=STOP\n+0.25s-2.5s Down\nwait prompt lane=0 id=SHIFT_DOWN\n" +
                    "+0.333s R\n" * shifts +
                    "wait prompt lane=0 id=BACK_UP_SLOWLY\n+0.333s-6s Up\nwait prompt lane=0 id=STOP\n"
                    "+0.25s-1s Down\n")

        def creep_to_stage(brake):
            return "+2.0s-50s Down\nrelease +0.4s Down\nwait prompt lane=0 id=INCH_FORWARD\n" + brake

        if car_class == 2:
            to_creep = ("\nwait prompt lane=0 id=SHIFT_UP\n+2.5s Space\nwait prompt lane=0 id=FORWARD\n"
                        "+0.333s-1.667s Up\nwait prompt lane=0 id=STOP\n+0.2s-10s Down\n"
                        "wait prompt lane=0 id=HOLD_LINE-LOC\nrelease +0.2s Down\n+0s-6.667s Left Shift\n"
                        "wait prompt lane=0 id=SHIFT_TO_2nd\n+0.25s Space\nwait prompt lane=0 id=SHIFT_TO_3rd\n"
                        "+0.25s Space\nwait prompt lane=0 id=PRESS_GAS\n+0.25s-3.333s Up\n"
                        "wait prompt lane=0 id=LET_GO_OF_LINE-LOC\nrelease +0.2s Left Shift\n+0s-1.667s Up\n" +
                        back_up(2) + "wait prompt lane=0 id=SHIFT_TO_NEUTRAL\n+0.333s Space\n"
                        "wait prompt lane=0 id=SHIFT_TO_1st\n+0.333s Space\n")
            return (to_creep + "wait prompt lane=0 id=SLOWLY_FORWARD\n" +
                    creep_to_stage("+0.12s-0.6s Down\n+0.3s-50s Left Shift\n") + self.pro_d["proStockRunByTime"])
        to_creep = ("\nwait prompt lane=0 id=FORWARD\n+2.5s-3.833s Up\nwait prompt lane=0 id=BURNOUT\n"
                    "+0.25s-2.25s Up\n" + back_up(1) + "wait prompt lane=0 id=SHIFT_UP\n+0.333s Space\n"
                    "wait prompt lane=0 id=SLOWLY_FORWARD\n")
        return to_creep + creep_to_stage("+0.12s-50s Down\n") + self.pro_d["fuelCarRunByTime"]

    def pause_fourth_row(self, comment):
        return ("\nwait state value=2 within 900\n+60 Escape\nwait pageReady set=pause index=0\n"
                "+10 Down\n+10 Down\n+10 Down\n+10 Return          # " + comment + "\n")

    def quick_race_on(self, track, night, driving):
        """From the quick race's track page: one race on `track`, to its slips."""
        return ("wait pageReady set=quick id=ABDE07\n" + "+10 Right\n" * track +
                "+10 Return\nwait pageReady set=quick id=ABDE28\n" + ("+10 Left\n" if night else "") +
                "+10 Return\nwait pageReady set=quick id=ABDE47\n" + self.r["quickRaceStart"] +
                "wait state value=2\n" + driving +
                "wait carRun lane=1 within 3000\nwait pageReady set=results within 3000\n")


def quick_case(routes, car_class, pro, races, replay_last=False):
    script = routes.to_race_page_at_pro if pro else routes.r["toRacePage"]
    script += routes.race_page_to_quick_set(car_class)
    for i, (track, night) in enumerate(races):
        if i:
            script += "+30 Return          # continue: the track page\n"
        script += routes.quick_race_on(track, night, routes.driving(car_class, pro))
    if replay_last:
        script += "+30 R               # the replay\nwait replay playing=1\nwait pageReady set=results within 6000\n"
    return script + "quit\n"


def skip_case(routes, car_class):
    """A quick race on the first track left at once by Skip Race."""
    return (routes.r["toRacePage"] + routes.race_page_to_quick_set(car_class) +
            routes.r["quickTrackToTuningPage"] + routes.r["quickRaceStart"] +
            routes.pause_fourth_row("Skip Race") + "wait pageReady set=results within 3000\nquit\n")


def career_case(routes):
    """A new Top Fuel driver's first event race, driven to its slips."""
    return (routes.r["toCareerPage"] + routes.r["newDriverToFirstBracket"] + routes.r["bracketToRaceStart"] +
            "wait state value=2 within 900\n" + routes.driving(0) +
            "wait carRun lane=1 within 3000\nwait pageReady set=results within 3000\nquit\n")


def cases(routes):
    out = []
    for car_class in range(3):
        for pro in (False, True):
            # Four tracks a class and difficulty, the first by day and by
            # night; the classes and difficulties go round the track page.
            base = (car_class * 6 + (3 if pro else 0)) % TRACKS
            races = [(base, False), (base, True), ((base + 7) % TRACKS, False), ((base + 13) % TRACKS, True)]
            name = f"quick-{CLASS_NAMES[car_class].replace(' ', '')}-{'pro' if pro else 'rookie'}"
            labels = [f"track page {t + 1}, {'night' if n else 'day'}" for t, n in races]
            # The last race of the Funny Car rookie run is replayed.
            replay = car_class == 1 and not pro
            if replay:
                labels.append(labels[-1] + " replayed")
            out.append({"name": name, "class": car_class, "labels": labels,
                        "script": quick_case(routes, car_class, pro, races, replay), "frames": 60000})
    out.append({"name": "career-first-race", "class": 0, "labels": ["career event 1, first race"],
                "script": career_case(routes), "frames": 20000})
    for car_class in range(3):
        out.append({"name": f"skip-{CLASS_NAMES[car_class].replace(' ', '')}", "class": car_class,
                    "labels": ["Skip Race, track page 1"], "script": skip_case(routes, car_class),
                    "frames": 12000, "skip": True})
    return out


# ---------------------------------------------------------------------------
# Running the game.

def parse_event(line):
    """frame kind key=value ... (a value in double quotes when it holds blanks)."""
    m = re.match(r"(\d+) (\w+)", line)
    if not m:
        return None
    fields = {}
    for key, quoted, plain in re.findall(r' (\w+)=(?:"((?:[^"\\]|\\.)*)"|(\S*))', line[m.end():]):
        fields[key] = re.sub(r"\\(.)", r"\1", quoted) if quoted else plain
    return int(m.group(1)), m.group(2), fields


def run_game(build, script, frames, workdir, cpus, extra, build_env):
    game = os.path.join(workdir, "game")
    shutil.copytree(os.path.join(build, "game"), game, symlinks=True)
    for video in STARTUP_VIDEOS:
        path = os.path.join(game, "videos", video)
        if os.path.exists(path):
            os.remove(path)
    for sub in ("runtime", "config"):
        os.makedirs(os.path.join(workdir, sub), mode=0o700, exist_ok=True)
    with open(os.path.join(game, "ZEPT.ini"), "w") as f:
        f.write("[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n")
    keys = os.path.join(workdir, "run.keys")
    log = os.path.join(workdir, "run.events")
    with open(keys, "w") as f:
        f.write(script)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null",
               XDG_RUNTIME_DIR=os.path.join(workdir, "runtime"), XDG_CONFIG_HOME=os.path.join(workdir, "config"))
    env.update(build_env)
    command = ["taskset", "-c", cpus, os.path.join(build, "zept"), "--frames", str(frames), "--script", keys,
               "--event-log", log, "--no-draw"] + extra
    with open(os.path.join(workdir, "run.out"), "w") as out:
        code = subprocess.run(command, cwd=game, env=env, stdout=out, stderr=subprocess.STDOUT,
                              timeout=1800).returncode
    shutil.rmtree(game, ignore_errors=True)
    events = []
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            for line in f:
                e = parse_event(line)
                if e:
                    events.append(e)
    return code, events


def slips_of(events):
    """Each results page's two slips, in order: [{lane: {field: value}}], with
    the race level loaded before it under the key "level"."""
    pages, current, level = [], {}, "?"
    for _, kind, fields in events:
        if kind == "levelLoad" and fields.get("state") == "2":
            level = fields.get("level", "?")
        if kind != "slip":
            continue
        lane = int(fields.get("lane", "-1"))
        if lane in current:
            pages.append(current)
            current = {}
        current[lane] = fields
        current["level"] = level
        if len(current) == 3:
            pages.append(current)
            current = {}
    if current:
        pages.append(current)
    return pages


def number(text):
    m = re.match(r"\s*(-?\d+(?:\.\d+)?)", text or "")
    return float(m.group(1)) if m else None


def compare_value(a, b):
    """The difference of two slip values in % of the first; None where they
    are not both numbers (a winner's mark, a run with no time)."""
    x, y = number(a), number(b)
    if x is None or y is None or x == 0.0:
        return None
    return 100.0 * (y - x) / x


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--builds", nargs="+", default=[
        "before=/work/wt/cmp-before/build", "after=/work/wt/cmp-after/build", "main=" + os.path.join(REPO, "build")],
        help="NAME=BUILD_DIR[:EXTRA_ARGS] (EXTRA_ARGS comma-separated, --virtual-time by default)")
    p.add_argument("--env", nargs="+", default=[],
                   help="NAME:VAR=VALUE, a variable set for one build's runs only (after the environment's own)")
    p.add_argument("--pairs", default="before:after,after:main",
                   help="the comparisons, REFERENCE:OTHER comma-separated (build names)")
    p.add_argument("--routes-rev", default="528ea10")
    p.add_argument("--pro-rev", default="6b89deb")
    p.add_argument("--cases", default="", help="a regular expression on the case names")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--cpus", default="0,1")
    p.add_argument("--out", default="")
    p.add_argument("--limit", type=float, default=0.1, help="differences above this many %% are marked")
    a = p.parse_args()

    builds = []
    for item in a.builds:
        name, _, rest = item.partition("=")
        path, _, extra = rest.partition(":")
        builds.append((name, os.path.abspath(path), extra.split(",") if extra else ["--virtual-time"]))
    build_env = {name: {} for name, _, _ in builds}
    for item in a.env:
        name, _, assignment = item.partition(":")
        var, eq, value = assignment.partition("=")
        if name not in build_env or not var or not eq:
            sys.exit(f"--env {item}: want NAME:VAR=VALUE with NAME one of the builds")
        build_env[name][var] = value
    for name, path, _ in builds:
        if not os.path.isfile(os.path.join(path, "zept")) or not os.path.isdir(os.path.join(path, "game")):
            sys.exit(f"{name}: {path} holds no zept and game/ (build the zept and zept_content targets)")
    routes = Routes(a.routes_rev, a.pro_rev)
    chosen = [c for c in cases(routes) if re.search(a.cases, c["name"])]
    out = a.out or tempfile.mkdtemp(prefix="zept-compare-slips-")
    print(f"runs under {out}", flush=True)

    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for c in chosen:
            for name, path, extra in builds:
                workdir = os.path.join(out, c["name"], name)
                os.makedirs(workdir, exist_ok=True)
                jobs[(c["name"], name)] = pool.submit(run_game, path, c["script"], c["frames"], workdir, a.cpus,
                                                      extra, build_env[name])
        results = {k: f.result() for k, f in jobs.items()}

    names = {name for name, _, _ in builds}
    pairs = [tuple(pair.split(":")) for pair in a.pairs.split(",") if pair]
    for ref, other in pairs:
        if ref not in names or other not in names:
            print(f"\n## {ref} -> {other}: no such build")
            continue
        report_pair(chosen, results, ref, other, a.limit)
    print(f"\nevent logs under {out}")


def print_matrix(chosen, results, ref, other):
    """One line a race and lane: each timed field's change in %, blank where equal."""
    timed = ["rt", "ft60", "ft330", "ft660", "ft1000", "et", "speed"]
    print(f"\n### Each race and lane, {ref} -> {other}: change in % (blank: equal), ET and winner of both")
    print("| race | lane | " + " | ".join(timed) + f" | ET {ref} | ET {other} | winner |")
    print("|---|---|" + "---|" * (len(timed) + 3))
    for c in chosen:
        pa, pb = slips_of(results[(c["name"], ref)][1]), slips_of(results[(c["name"], other)][1])
        for i in range(min(len(pa), len(pb), len(c["labels"]))):
            for lane in (0, 1):
                sa, sb = pa[i].get(lane, {}), pb[i].get(lane, {})
                cells = []
                for field in timed:
                    va, vb = sa.get(field, "").strip(), sb.get(field, "").strip()
                    d = compare_value(va, vb)
                    cells.append("" if va == vb else ("changed" if d is None else f"{d:+.2f}"))
                wa, wb = sa.get("winner", "").strip(), sb.get("winner", "").strip()
                won = ("won" if wa else "lost") + ("" if wa == wb else " -> " + ("won" if wb else "lost"))
                print(f"| {c['name']}: {c['labels'][i]} | {'player' if lane == 0 else 'computer'} | " +
                      " | ".join(cells) + f" | {sa.get('et', '').strip()} | {sb.get('et', '').strip()} | {won} |")


def report_pair(chosen, results, ref, other, limit):
    print(f"\n## {ref} -> {other}")
    summary = {}  # (skip, lane, field) -> [differences, over the limit, largest |%|, largest |difference|]
    unmatched = []
    for skip in (False, True):
        print("\n### " + ("Skip Race (credited times)" if skip else "Races driven to their end"))
        print(f"| race | lane | field | {ref} | {other} | difference | % |")
        print("|---|---|---|---|---|---|---|")
        for c in chosen:
            if bool(c.get("skip")) != skip:
                continue
            code_a, ev_a = results[(c["name"], ref)]
            code_b, ev_b = results[(c["name"], other)]
            pa, pb = slips_of(ev_a), slips_of(ev_b)
            want = len(c["labels"])
            if code_a != 0 or code_b != 0 or len(pa) != want or len(pb) != want:
                unmatched.append(f"{c['name']}: {ref} exit {code_a} with {len(pa)} of {want} results pages, "
                                 f"{other} exit {code_b} with {len(pb)}")
            for i in range(min(len(pa), len(pb), want)):
                label = f"{c['name']}: {c['labels'][i]} (level {pa[i].get('level')})"
                for lane in (0, 1):
                    sa, sb = pa[i].get(lane, {}), pb[i].get(lane, {})
                    who = ("player" if lane == 0 else "computer") + " " + sa.get("driver", "?")
                    for field in SLIP_FIELDS:
                        va, vb = sa.get(field, "(none)").strip(), sb.get(field, "(none)").strip()
                        if va == vb:
                            continue
                        d = compare_value(va, vb)
                        over = d is None or abs(d) > limit
                        s = summary.setdefault((skip, lane, field), [0, 0, 0.0, 0.0])
                        s[0] += 1
                        s[1] += over
                        if d is not None:
                            s[2] = max(s[2], abs(d))
                            s[3] = max(s[3], abs(number(vb) - number(va)))
                        shown = "changed" if d is None else f"{d:+.3f}"
                        step = "" if d is None else f"{number(vb) - number(va):+.3f}"
                        print(f"| {label} | {lane} {who} | {field} | {va} | {vb} | {step} | "
                              f"{shown}{' **over**' if over else ''} |")
    print_matrix(chosen, results, ref, other)
    print(f"\n### Summary {ref} -> {other} (slip fields that differ; over: more than {limit}%)")
    print("| races | lane | field | differ | over | largest % | largest difference |")
    print("|---|---|---|---|---|---|---|")
    for (skip, lane, field), (n, over, largest, most) in sorted(summary.items()):
        print(f"| {'Skip Race' if skip else 'driven'} | {'player' if lane == 0 else 'computer'} | {field} | {n} | "
              f"{over} | {largest:.3f} | {most:.3f} |")
    same = [c["name"] for c in chosen if slips_of(results[(c["name"], ref)][1]) == slips_of(results[(c["name"], other)][1])]
    print(f"\nidentical slips: {', '.join(same) if same else 'none'}")
    for line in unmatched:
        print(f"not compared in full: {line}")


if __name__ == "__main__":
    sys.exit(main())
