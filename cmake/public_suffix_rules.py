"""Makes public_suffix_rules.h from the Public Suffix List (.dat): every rule
in its written (Unicode) form and, where that differs, in its "xn--" form,
one a line in one string."""
import sys


def ascii_form(rule):
    prefix = ""
    if rule.startswith("!"):
        prefix, rule = "!", rule[1:]
    labels = []
    for label in rule.split("."):
        if label == "*" or label.isascii():
            labels.append(label)
        else:
            labels.append("xn--" + label.encode("punycode").decode("ascii"))
    return prefix + ".".join(labels)


def main():
    source, target = sys.argv[1], sys.argv[2]
    rules = []
    with open(source, encoding="utf-8") as list_file:
        for line in list_file:
            rule = line.strip().split()[0] if line.strip() else ""
            if not rule or rule.startswith("//"):
                continue
            rule = rule.lower()
            rules.append(rule)
            ascii_rule = ascii_form(rule)
            if ascii_rule != rule:
                rules.append(ascii_rule)
    text = "\n".join(rules)
    # Raw string pieces below the compilers' limit for one literal.
    pieces = [text[i:i + 8000] for i in range(0, len(text), 8000)]
    with open(target, "w", encoding="utf-8") as out:
        out.write("// Made at build time from " + source + "; do not edit.\n")
        out.write("#pragma once\n\nnamespace varnelo::platform {\n\n")
        out.write("inline constexpr char kPublicSuffixRules[] =\n")
        for piece in pieces:
            out.write('    R"psl(' + piece + ')psl"\n')
        out.write("    ;\n\n}  // namespace varnelo::platform\n")


main()
