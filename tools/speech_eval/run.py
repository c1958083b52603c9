#!/usr/bin/env python3
"""Drives speech_eval over real whisper models: speaks the corpus (Open JTalk for Japanese,
espeak-ng for English), encodes each clip as the recorder does (AAC in M4A), starts
whisper-server for each model and thread setting, runs speech_eval, and writes the tables and
plots of docs/quality.md.

  tools/speech_eval/run.py synth  --out DIR --voice mei_normal.htsvoice
  tools/speech_eval/run.py run    --out DIR --server-bin whisper-server --models DIR \
                                  --model small --cores 0,1 --threads 2 [--tag T] [-- speech_eval options]
  tools/speech_eval/run.py report --out DIR
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
DATA = ROOT / "tests" / "data" / "speech"
JTALK_DIC = "/var/lib/mecab/dic/open-jtalk/naist-jdic"
# Open JTalk's -r: 1.0 is the voice's own pace; 1.3 is a brisk speaker.
JA_SPEEDS = {"n": 1.0, "f": 1.3}
# espeak-ng words a minute.
EN_SPEEDS = {"n": 165, "f": 210}


def table(path):
    rows = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        rows.append(cells + [""] * (5 - len(cells)))
    return rows


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def to_m4a(wav, m4a):
    # The recorder's format: 48 kHz mono AAC at 32 kbit/s in MP4.
    run(["gst-launch-1.0", "-q", "filesrc", f"location={wav}", "!", "wavparse", "!", "audioconvert", "!",
         "audioresample", "!", "audio/x-raw,rate=48000,channels=1", "!", "avenc_aac", "bitrate=32000", "!",
         "aacparse", "!", "mp4mux", "!", "filesink", f"location={m4a}"])


def duration(wav):
    return float(subprocess.check_output(["soxi", "-D", str(wav)]).decode())


def synth(args):
    out = Path(args.out) / "clips"
    out.mkdir(parents=True, exist_ok=True)
    tmp = Path(args.out) / "wav"
    tmp.mkdir(exist_ok=True)
    manifest = []
    lengths = {}
    for speed, rate in JA_SPEEDS.items():
        for cid, kind, spoken, reference, terms in table(DATA / "ja.tsv"):
            wav48 = tmp / f"{cid}-{speed}.48k.wav"
            wav = tmp / f"{cid}-{speed}.wav"
            run(["open_jtalk", "-x", JTALK_DIC, "-m", args.voice, "-r", str(rate), "-ow", str(wav48)],
                input=spoken.encode())
            # A little room around the words, as a person holds the key.
            run(["sox", str(wav48), "-r", "16000", "-c", "1", "-b", "16", str(wav), "pad", "0.25", "0.3"])
            lengths[(cid, speed)] = duration(wav)
            to_m4a(wav, out / f"{cid}-{speed}.m4a")
            manifest.append([f"{cid}-{speed}", kind, "ja", str(out / f"{cid}-{speed}.m4a"), reference, terms])
    for speed, wpm in EN_SPEEDS.items():
        for cid, kind, spoken, reference, terms in table(DATA / "en.tsv"):
            raw = tmp / f"{cid}-{speed}.raw.wav"
            wav = tmp / f"{cid}-{speed}.wav"
            run(["espeak-ng", "-v", "en-us", "-s", str(wpm), "-w", str(raw), spoken])
            run(["sox", str(raw), "-r", "16000", "-c", "1", "-b", "16", str(wav), "pad", "0.25", "0.3"])
            to_m4a(wav, out / f"{cid}-{speed}.m4a")
            manifest.append([f"{cid}-{speed}", kind, "en", str(out / f"{cid}-{speed}.m4a"), reference, terms])

    # Holding the key without speaking: none of these may give text.
    nonspeech = {
        "silence-2s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "trim", "0", "2"],
        "silence-8s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "trim", "0", "8"],
        "room-noise-5s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "synth", "5", "brownnoise",
                          "vol", "0.02", "lowpass", "2000"],
        "fan-hum-5s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "synth", "5", "pinknoise", "vol", "0.01",
                       "synth", "5", "sine", "mix", "100", "vol", "0.5"],
        "breathing-6s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "synth", "6", "pinknoise",
                         "bandpass", "900", "600", "tremolo", "0.33", "95", "vol", "0.15"],
        "keyboard-4s": ["-n", "-r", "16000", "-c", "1", "-b", "16", "{}", "synth", "4", "whitenoise",
                        "tremolo", "7", "100", "vol", "0.03", "highpass", "1500"],
    }
    for name, cmd in nonspeech.items():
        wav = tmp / f"{name}.wav"
        run(["sox"] + [str(wav) if c == "{}" else c for c in cmd])
        to_m4a(wav, out / f"{name}.m4a")
        manifest.append([name, "nonspeech", "ja", str(out / f"{name}.m4a"), "", ""])

    write_manifest(Path(args.out) / "corpus.tsv", manifest)
    make_length_clips(args, tmp, out, lengths)


def make_length_clips(args, tmp, out, lengths):
    """2 s, 5 s and 15 s utterances for the latency figures: sentences at normal speed joined
    with short pauses, padded with silence to the length."""
    refs = {cid: reference for cid, _, _, reference, _ in table(DATA / "ja.tsv")}
    normal = sorted((length, cid) for (cid, speed), length in lengths.items() if speed == "n")
    manifest = []
    for target in (2, 5, 15):
        chosen, total = [], 0.0
        if target <= 5:
            # The longest single sentence that fits.
            fit = [item for item in normal if item[0] <= target]
            chosen = [fit[-1][1]]
        else:
            for length, cid in reversed(normal):
                if total + length <= target:
                    chosen.append(cid)
                    total += length
        wav = tmp / f"length-{target}s.wav"
        parts = [str(tmp / f"{cid}-n.wav") for cid in chosen]
        run(["sox"] + parts + [str(wav), "pad", "0", str(target)])
        run(["sox", str(wav), str(tmp / f"length-{target}s.t.wav"), "trim", "0", str(target)])
        shutil.move(tmp / f"length-{target}s.t.wav", wav)
        to_m4a(wav, out / f"length-{target}s.m4a")
        manifest.append([f"length-{target}s", "length", "ja", str(out / f"length-{target}s.m4a"),
                         "".join(refs[c] for c in chosen), ""])
    write_manifest(Path(args.out) / "lengths.tsv", manifest)


def write_manifest(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# id\tkind\tlanguage\tfile\treference\tterms\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(args, model_file, port, log):
    cmd = ["nice", "-n", str(args.nice)] if args.nice else []
    if args.cores:
        cmd += ["taskset", "-c", args.cores]
    cmd += [args.server_bin, "-m", str(model_file), "-t", str(args.threads), "--host", "127.0.0.1",
            "--port", str(port)] + (args.server_args or [])
    proc = subprocess.Popen(cmd, stdout=log, stderr=log)
    deadline = time.time() + 300
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"whisper-server ended ({proc.returncode}); see {log.name}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return proc
        except OSError:
            time.sleep(0.5)
    proc.kill()
    raise RuntimeError("whisper-server did not start")


def evaluate(args):
    out = Path(args.out)
    results = out / "results"
    results.mkdir(parents=True, exist_ok=True)
    model_file = Path(args.models) / f"ggml-{args.model}.bin"
    tag = args.tag or f"{args.model}-t{args.threads}-c{args.cores or 'all'}"
    port = free_port()
    with open(results / f"{tag}.server.log", "w") as log:
        server = start_server(args, model_file, port, log)
        try:
            manifest = Path(args.manifest) if args.manifest else out / "corpus.tsv"
            cmd = ["nice", "-n", str(args.nice)] if args.nice else []
            if args.cores:
                cmd += ["taskset", "-c", args.cores]
            cmd += [str(args.eval_bin), "--server", f"http://127.0.0.1:{port}", "--dictionary",
                    str(DATA / "dictionary.tsv")]
            # One untimed request first: the server's first decode allocates its buffers.
            warm = out / "warmup.tsv"
            first = [l for l in Path(manifest).read_text(encoding="utf-8").splitlines() if not l.startswith("#")][0]
            warm.write_text(first + "\n", encoding="utf-8")
            subprocess.run(cmd + ["--manifest", str(warm)], check=True, stdout=subprocess.DEVNULL)
            load = os.getloadavg()[0]
            with open(results / f"{tag}.jsonl", "w", encoding="utf-8") as f:
                f.write(json.dumps({"config": {"model": args.model, "threads": args.threads,
                                               "cores": args.cores or "all", "extra": args.eval_args,
                                               "load_before": load}}) + "\n")
                f.flush()
                subprocess.run(cmd + ["--manifest", str(manifest)] + args.eval_args, check=True, stdout=f)
                f.write(json.dumps({"load_after": os.getloadavg()[0]}) + "\n")
        finally:
            server.terminate()
            server.wait(timeout=30)
    print(tag, (results / f"{tag}.jsonl").read_text(encoding="utf-8").splitlines()[-2])


def load(path):
    config, clips, summary, after = {}, [], {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip():
            continue
        d = json.loads(line)
        if "config" in d:
            config = d["config"]
        elif "summary" in d:
            summary = d
        elif "load_after" in d:
            after = d["load_after"]
        else:
            clips.append(d)
    config["load_after"] = after
    return config, clips, summary


def loops(clip, references):
    """A transcript far longer than what was said: the decoder repeated itself."""
    ref = references.get(clip["id"], "")
    return clip["kind"] != "nonspeech" and len(clip.get("text", "")) > 1.5 * len(ref) + 8


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def scores(clips, references):
    first = [c for c in clips if c["take"] == 0]
    out = {}
    ja = [c for c in first if c["language"] == "ja" and c["kind"] not in ("nonspeech",) and "length" in c]
    if ja:
        out["cer"] = sum(c["errors"] for c in ja) / max(1, sum(c["length"] for c in ja))
        out["reading_cer"] = sum(c["reading_errors"] for c in ja) / max(1, sum(c["reading_length"] for c in ja))
    elif any(c["language"] == "ja" and "cer" in c for c in first):
        # Runs from before the per-clip counts: the mean of the clips' rates.
        rates = [c for c in first if "cer" in c]
        out["cer"] = sum(c["cer"] for c in rates) / len(rates)
        out["reading_cer"] = sum(c["reading_cer"] for c in rates) / len(rates)
    en = [c for c in first if c["language"] == "en" and "wer" in c]
    if en:
        if all("length" in c for c in en):
            out["wer"] = sum(c["errors"] for c in en) / max(1, sum(c["length"] for c in en))
        else:
            out["wer"] = sum(c["wer"] for c in en) / len(en)
    terms = [v for c in first for v in c.get("terms", {}).values()]
    out["terms"] = (sum(terms), len(terms))
    nonspeech = [c for c in first if c["kind"] == "nonspeech"]
    out["invented"] = (sum(1 for c in nonspeech if c.get("invented")), len(nonspeech))
    out["loops"] = sum(1 for c in first if loops(c, references))
    speech = [c for c in clips if c["kind"] != "nonspeech" and "error" not in c]
    out["recognition_ms"] = median([c["recognition_ms"] for c in speech])
    out["rtf"] = median([c["recognition_ms"] / 1000 / c["seconds"] for c in speech if c["seconds"] > 0])
    out["clips"] = len(first)
    return out


def pct(x):
    return f"{100 * x:.1f} %"


def accuracy_table(lines, runs, references, prefix, title, accuracy, section):
    section(title)
    lines.append("| model | clips | CER (text) | CER (readings) | English WER | dictionary terms | loops | "
                 "invented on non-speech | median recognition (4 threads) |")
    lines.append("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for tag, (config, clips, _) in runs.items():
        if not tag.startswith(prefix):
            continue
        s = scores(clips, references)
        accuracy[config["model"]] = s
        lines.append(f"| {config['model']} | {s['clips']} | {pct_or_dash(s, 'cer')} | {pct_or_dash(s, 'reading_cer')} | "
                     f"{pct_or_dash(s, 'wer')} | {s['terms'][0]}/{s['terms'][1]} | {s['loops']} | "
                     f"{s['invented'][0]}/{s['invented'][1]} | {s['recognition_ms']:.0f} ms |")


def pct_or_dash(s, key):
    return pct(s[key]) if key in s else "–"


def report(args):
    out = Path(args.out)
    results = out / "results"
    references = {}
    for name in ("corpus.tsv", "lengths.tsv"):
        for row in table(out / name):
            references[row[0]] = row[4]
    runs = {p.stem: load(p) for p in sorted(results.glob("*.jsonl"))}
    accuracy = {}
    lines = []
    paste_ms = args.paste_ms

    def section(title):
        lines.append("")
        lines.append(f"### {title}")
        lines.append("")

    for prefix, title in (("acc-", "Accuracy per model, the default request (whole window)"),
                          ("fit-acc-", "Accuracy per model, audio_ctx fitted with a margin of 64 frames")):
        found = {}
        accuracy_table(lines, runs, references, prefix, title, found, section)
        for model, score in found.items():
            if model not in accuracy:
                # A model measured only with the fitted context is plotted with that figure.
                accuracy[model] = dict(score, label=model + (" (fitted)" if prefix == "fit-acc-" else ""))

    section("Accuracy by speaking rate, the default request (n: the voice's own pace, f: 1.3 times faster)")
    lines.append("| model | rate | CER (text) | CER (readings) | English WER |")
    lines.append("| --- | --- | --- | --- | --- |")
    for tag, (config, clips, _) in runs.items():
        if not tag.startswith("acc-"):
            continue
        for rate in ("n", "f"):
            subset = [c for c in clips if c["id"].endswith("-" + rate)]
            if not subset:
                continue
            s = scores(subset, references)
            lines.append(f"| {config['model']} | {rate} | {pct_or_dash(s, 'cer')} | {pct_or_dash(s, 'reading_cer')} | "
                         f"{pct_or_dash(s, 'wer')} |")

    section("Latency from key release to text, per utterance length (median of the takes, ms)")
    lines.append("| model | cores / threads | length | decode | request | recognition | cleanup | paste | total | load |")
    lines.append("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    latency, untuned = {}, {}
    for tag, (config, clips, _) in runs.items():
        if not tag.startswith(("lat-", "latfull-", "latfit64-", "latfit256-")):
            continue
        where = "2 pinned / 2" if config["cores"] != "all" else f"any of 15 / {config['threads']}"
        tuned = tag.startswith("lat-")
        if tag.startswith("latfull-"):
            where += ", before tuning"
        elif tag.startswith("latfit64-"):
            where += ", fitted, margin 64"
        elif tag.startswith("latfit256-"):
            where += ", fitted, margin 256"
        for length in ("length-2s", "length-5s", "length-15s"):
            takes = [c for c in clips if c["id"] == length and "error" not in c]
            if not takes:
                continue
            m = {k: median([c[k] for c in takes]) for k in ("decode_ms", "request_ms", "recognition_ms",
                                                            "cleanup_ms", "total_ms")}
            total = m["total_ms"] + paste_ms
            key = (config["model"], config["cores"] != "all", length)
            if tuned:
                latency[key] = total
            elif tag.startswith("latfull-") and key not in untuned:
                untuned[key] = total
            lines.append(f"| {config['model']} | {where} | {length[7:]} | {m['decode_ms']:.0f} | {m['request_ms']:.1f} | "
                         f"{m['recognition_ms']:.0f} | {m['cleanup_ms']:.1f} | {paste_ms:.0f} | **{total:.0f}** | "
                         f"{config.get('load_before', 0):.0f}–{config.get('load_after') or 0:.0f} |")

    section("Request settings (tuning subset, 4 threads)")
    lines.append("| model: setting | CER (text) | CER (readings) | English WER | loops | invented | median recognition | "
                 "recognition / audio |")
    lines.append("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for tag, (config, clips, _) in runs.items():
        if not tag.startswith(("tune-", "n-", "s-")):
            continue
        s = scores(clips, references)
        name = config["model"] + ": " + (" ".join(config.get("extra") or []) or "defaults")
        if tag.startswith("tune-"):
            name += " (first prompt)"
        lines.append(f"| `{name}` | {pct(s.get('cer', 0))} | {pct(s.get('reading_cer', 0))} | "
                     f"{pct(s.get('wer', 0))} | {s['loops']} | {s['invented'][0]}/{s['invented'][1]} | "
                     f"{s['recognition_ms']:.0f} ms | {s['rtf']:.2f} |")

    section("Dictionary terms with and without the hints (audio_ctx fitted, margin 64)")
    lines.append("| run | terms found | CER (text) | English WER |")
    lines.append("| --- | --- | --- | --- |")
    for tag, (config, clips, _) in runs.items():
        if not tag.startswith("terms-"):
            continue
        s = scores(clips, references)
        lines.append(f"| `{tag}` | {s['terms'][0]}/{s['terms'][1]} ({pct(s['terms'][0] / max(1, s['terms'][1]))}) | "
                     f"{pct(s.get('cer', 0))} | {pct(s.get('wer', 0))} |")

    # A model measured only over the whole window still gets its point in the plots.
    for key, total in untuned.items():
        latency.setdefault(key, total)
    (out / "tables.md").write_text("\n".join(lines) + "\n", encoding="utf-8")
    plots(out, accuracy, latency, Path(args.plots))
    print("\n".join(lines))


def plots(out, accuracy, latency, folder):
    folder.mkdir(parents=True, exist_ok=True)
    models = [m for m in ("tiny", "base", "small", "large-v3-turbo-q5_0") if m in accuracy]
    with open(out / "cer-latency.dat", "w") as f:
        for m in models:
            total = latency.get((m, True, "length-5s"))
            if total is not None:
                f.write(f"{total / 1000:.3f} {100 * accuracy[m].get('reading_cer', 0):.2f} "
                        f"{accuracy[m].get('label', m).replace(' ', '_')}\n")
    with open(out / "lengths.dat", "w") as f:
        for m in models + [m for m in ("large-v3-turbo-q5_0",) if m not in models]:
            row = [latency.get((m, True, f"length-{n}s")) for n in (2, 5, 15)]
            if all(v is not None for v in row):
                f.write(f"{m} " + " ".join(f"{v / 1000:.3f}" for v in row) + "\n")
    script = f"""
set terminal pngcairo size 900,560 font 'Sans,11' noenhanced
set output '{folder / "cer-vs-latency.png"}'
set title 'Japanese reading CER against release-to-text latency (5 s utterance, 2 cores)'
set xlabel 'release to text (s)'
set ylabel 'CER on katakana readings (%)'
set grid
set key off
set xrange [0:*]
set yrange [0:*]
plot '{out / "cer-latency.dat"}' using 1:2 with points pt 7 ps 2, '' using 1:2:3 with labels offset 0,1.2
set output '{folder / "latency-by-length.png"}'
set title 'Release-to-text latency by utterance length (2 cores; large-v3-turbo over the whole window)'
set logscale y
set xlabel 'utterance length (s)'
set ylabel 'release to text (s)'
set key top left
set xrange [0:16]
set yrange [0.2:*]
set xtics (2, 5, 15)
plot for [i=0:3] '{out / "lengths.dat"}' every ::i::i using (2):2:(0) notitle with points, \\
     for [i=0:3] '{out / "lengths.dat"}' every ::i::i using (0):(0) notitle
"""
    # One line per model: gnuplot reads the rows as columns more easily from a transposed file.
    rows = [l.split() for l in (out / "lengths.dat").read_text().splitlines()]
    with open(out / "lengths-t.dat", "w") as f:
        f.write("length " + " ".join(r[0] for r in rows) + "\n")
        for i, n in enumerate((2, 5, 15)):
            f.write(f"{n} " + " ".join(r[i + 1] for r in rows) + "\n")
    script = script.split("plot for")[0] + (
        f"plot for [c=2:{len(rows) + 1}] '{out / 'lengths-t.dat'}' using 1:c with linespoints lw 2 pt 7 "
        f"title columnheader(c)\n")
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("synth")
    s.add_argument("--out", required=True)
    s.add_argument("--voice", required=True)
    r = sub.add_parser("run")
    r.add_argument("--out", required=True)
    r.add_argument("--server-bin", required=True)
    r.add_argument("--eval-bin", default=str(ROOT / "build" / "default" / "tools" / "speech_eval"))
    r.add_argument("--models", required=True)
    r.add_argument("--model", required=True)
    r.add_argument("--threads", type=int, default=2)
    r.add_argument("--cores", default="")
    r.add_argument("--manifest", default="")
    r.add_argument("--tag", default="")
    # A negative value puts the measurement ahead of whatever else runs on its cores.
    r.add_argument("--nice", type=int, default=0)
    r.add_argument("--server-args", nargs="*")
    r.add_argument("eval_args", nargs=argparse.REMAINDER)
    p = sub.add_parser("report")
    p.add_argument("--out", required=True)
    p.add_argument("--plots", default=str(ROOT / "docs" / "quality"))
    # Engine answer to the last key posted, less the pipeline: from bench_desktop_dictation.
    p.add_argument("--paste-ms", type=float, default=33.0)
    args = parser.parse_args()
    if args.command == "synth":
        synth(args)
    elif args.command == "run":
        if args.eval_args and args.eval_args[0] == "--":
            args.eval_args = args.eval_args[1:]
        evaluate(args)
    elif args.command == "report":
        report(args)


if __name__ == "__main__":
    main()
