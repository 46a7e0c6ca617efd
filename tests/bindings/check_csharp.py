#!/usr/bin/env python3
"""Checks the C# declarations against the C header:
    check_csharp.py HEADER CSHARP_FILE
Every function the header declares has exactly one C# declaration of the
same name, with an int result, the C calling convention, the exact name,
and parameters whose C# types carry the C types (by value, out for result
pointers, string for input texts, StringBuilder for output texts); the
parameter names agree too. MonitorRecord has the same members in the same
order. Exit status 1 with one line per difference."""
import re
import sys

# C parameter type -> the C# type that marshals it.
C_TO_CSHARP = {
    "int": "int",
    "float": "float",
    "unsigned char": "byte",
    "int *": "out int",
    "float *": "out float",
    "MonitorRecord *": "out MonitorRecord",
    "const char *": "string",
    "char *": "StringBuilder",
}
C_MEMBER_TO_CSHARP = {"int": "int", "float": "float"}


def parameters(text, split_type):
    """[(type, name)] of a parameter list; split_type parts 'type name'."""
    result = []
    for item in filter(None, (p.strip() for p in text.split(","))):
        match = re.match(r"(.*?)\s*\b(\w+)$", item)
        result.append((split_type(match.group(1)), match.group(2)))
    return result


def c_type(text):
    return re.sub(r"\s*\*", " *", " ".join(text.split()))


def header_functions(text):
    found = re.findall(r"^RZ740_API int RZ740_CALL (\w+)\(([^)]*)\);", text, re.M)
    return {name: parameters(params, c_type) for name, params in found}


def csharp_functions(text, problems):
    found = re.findall(r"\[DllImport\(([^\]]*)\)\]\s*public static extern (\w+) (\w+)\(([^)]*)\);", text)
    functions = {}
    for attributes, result, name, params in found:
        if name in functions:
            problems.append(f"{name}: declared twice in C#")
        if result != "int":
            problems.append(f"{name}: C# result {result}, not int")
        for needed in ("CallingConvention = CallingConvention.Cdecl", "ExactSpelling = true"):
            if needed not in attributes:
                problems.append(f"{name}: the DllImport lacks {needed}")
        functions[name] = parameters(params, lambda t: " ".join(t.split()))
    return functions


def members(text, pattern):
    body = re.search(pattern, text, re.S)
    return re.findall(r"^\s*(?:public\s+)?(int|float)\s+(\w+);", body.group(1), re.M) if body else []


def main(header_path, csharp_path):
    header = open(header_path, encoding="utf-8").read()
    csharp = open(csharp_path, encoding="utf-8").read()
    problems = []
    c = header_functions(header)
    cs = csharp_functions(csharp, problems)
    for name in sorted(set(c) - set(cs)):
        problems.append(f"{name}: in the header, not in C#")
    for name in sorted(set(cs) - set(c)):
        problems.append(f"{name}: in C#, not in the header")
    for name in sorted(set(c) & set(cs)):
        expected = [(C_TO_CSHARP.get(t, f"<no mapping for {t}>"), n) for t, n in c[name]]
        if cs[name] != expected:
            problems.append(f"{name}: C# ({cs[name]}) differs from the header's ({expected})")
    c_members = members(header, r"typedef struct MonitorRecord \{(.*?)\}")
    cs_members = members(csharp, r"struct MonitorRecord\s*\{(.*?)\}")
    if not c_members or cs_members != [(C_MEMBER_TO_CSHARP[t], n) for t, n in c_members]:
        problems.append(f"MonitorRecord: C# members {cs_members} differ from the header's {c_members}")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"all {len(c)} functions and MonitorRecord agree")
    return 1 if problems or not c else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
