// Tests of the scanner of the older XML settings file.
#include <gtest/gtest.h>

#include "settings/legacy_xml_scanner.hpp"

namespace tavlo::settings {
namespace {

// Feeds XML texts to a forgiving scanner and compares the map it builds from the name and val
// attributes of VALUE elements. The tests move from sound input to damaged input: a malformed
// attribute costs itself or its entry, while an error in the structure ends the scan and keeps
// what was collected before it. Each row holds a label, printed on failure, the text and the
// expected map. A final test builds a very deep and wide text in a loop.
struct Case {
    std::string_view name;
    std::string_view xml;
    LegacyValues expected;
};

TEST(LegacyXmlScanner, CollectsValueEntries) {
    // Element names must match exactly, so `value`, `ns:VALUE` and `VALUEX` add nothing, and an
    // entry needs both attributes. Brackets inside quotes do not end a tag. Comments, CDATA
    // sections and processing instructions are passed over whole, so an ampersand or an opening
    // bracket in them is no error, and the document type ends after its bracketed part, not at the
    // first closing bracket.
    const Case cases[] = {
        {"plain file",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="installVst3" val="1"/>
  <VALUE name='language' val='pt_BR'></VALUE>
</PROPERTIES>)",
         {{"installVst3", "1"}, {"language", "pt_BR"}}},
        {"byte-order mark", "\xEF\xBB\xBF<a><VALUE name=\"x\" val=\"y\"/></a>", {{"x", "y"}}},
        {"any depth, inside another VALUE",
         R"(<a><b><c><VALUE name="outer" val="1"><VALUE name="inner" val="2"/></VALUE></c></b></a>)",
         {{"outer", "1"}, {"inner", "2"}}},
        {"later entry replaces earlier",
         R"(<a><VALUE name="language" val="de"/><VALUE name="language" val="fr"/></a>)",
         {{"language", "fr"}}},
        {"other names and incomplete entries ignored",
         R"(<a><value name="a" val="1"/><ns:VALUE name="b" val="2"/><VALUE name="c"/><VALUE val="4"/>)"
         R"(<VALUEX name="e" val="5"/><VALUE name="f" val="6" other="7"/></a>)",
         {{"f", "6"}}},
        {"empty text", "", {}},
        {"no entries", "<root>text</root>", {}},
        {"comments, CDATA, processing instructions and a document type passed over",
         R"(<!DOCTYPE root [ <!ENTITY e "<VALUE name='dtd' val='1'/>"> <!ELEMENT root ANY> ]>)"
         R"(<root><!-- <VALUE name="comment" val="1"/> & < --><![CDATA[<VALUE name="cdata" val="1"/> & ]]>)"
         R"(<?pi <VALUE name="pi" val="1"/>?><VALUE name="real" val="1"/></root>)",
         {{"real", "1"}}},
        {"a tag ends at the first > outside quotes",
         R"(<root a="x>y"><VALUE name="n>" val="<v>"/></root>)",
         {{"n>", "<v>"}}},
        {"end tag with blanks before its bracket",
         "<a><b></b  ><VALUE name=\"x\" val=\"1\"/></a \t\n>",
         {{"x", "1"}}},
        {"text references pass", R"(<a>&amp; &nbsp; &#1;<VALUE name="x" val="1"/></a>)", {{"x", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_legacy_values(c.xml), c.expected) << c.name;
}

TEST(LegacyXmlScanner, SkipsMalformedAttributesAndGoesOn) {
    // The scanner drops the bad attribute and resumes behind it. In `val=2 val="3"` the unquoted
    // value is not recorded, so the second one is no repeat and counts as 3. In `name=a val="1"`
    // no usable name is left, so that whole element adds nothing.
    const Case cases[] = {
        {"repeated attribute: the first counts",
         R"(<VALUE name="a" name="b" val="1" val="2"/>)",
         {{"a", "1"}}},
        {"attribute without =", R"(<VALUE flag name="a" val="1"/>)", {{"a", "1"}}},
        {"unquoted value", R"(<VALUE name=a val="1"/><VALUE name="b" val=2 val="3"/>)", {{"b", "3"}}},
        {"stray = and quoted text", R"(<VALUE ="x" 'y' name="a" val="1"/>)", {{"a", "1"}}},
        {"blanks around =", "<VALUE name = \"a\"\tval\n=\n'1'/>", {{"a", "1"}}},
        {"a malformed name does not block a later good one",
         R"(<VALUE name val="1" name="a"/>)",
         {{"a", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_legacy_values(c.xml), c.expected) << c.name;
}

TEST(LegacyXmlScanner, NormalisesAttributeValues) {
    // A value with an unusable reference is treated as absent, which drops its entry but not the
    // ones after it. Refused are zero, the surrogate D800, 110000 just past the last code point,
    // and 99999999999, which exceeds 32 bits and must not wrap into a valid character. A raw tab
    // or line break becomes a blank, with CR LF counting as one, while a tab written as `&#9;`
    // stays a tab.
    const Case cases[] = {
        {"predefined entities", R"(<VALUE name="x" val="&lt;&gt;&amp;&apos;&quot;"/>)", {{"x", "<>&'\""}}},
        {"a capital X is no reference", R"(<VALUE name="x" val="&#X43;"/>)", {}},
        {"character references",
         R"(<VALUE name="x" val="&#65;&#x42;&#xe9;&#x1F600;&#9;"/>)",
         {{"x", "AB\xC3\xA9\xF0\x9F\x98\x80\t"}}},
        {"white space becomes blanks", "<VALUE name=\"x\" val=\"a\tb\nc\r\nd\re\"/>", {{"x", "a b c d e"}}},
        {"other entity makes the value absent",
         R"(<VALUE name="x" val="&nbsp;"/><VALUE name="y" val="1"/>)",
         {{"y", "1"}}},
        {"malformed references make the value absent",
         R"(<VALUE name="a" val="&amp"/><VALUE name="b" val="&#;"/><VALUE name="c" val="&#0;"/>)"
         R"(<VALUE name="d" val="&#xD800;"/><VALUE name="e" val="&#x110000;"/><VALUE name="f" val="&#99999999999;"/>)"
         R"(<VALUE name="g" val="&;"/><VALUE name="h" val="a &amp; b"/>)",
         {{"h", "a & b"}}},
        {"an absent name also drops the entry", R"(<VALUE name="&bogus;" val="1"/>)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_legacy_values(c.xml), c.expected) << c.name;
}

TEST(LegacyXmlScanner, StopsAtTheFirstErrorKeepingEarlierEntries) {
    // After an error nothing more is collected, even if sound entries follow. In `name="2
    // val="2"/>` the first value runs to the quote after `val=`, and the last quote then opens a
    // text that has no end, so the tag is never completed. An ampersand in text needs its
    // semicolon before another ampersand. Elements still open at the end of the text are no error.
    const Case cases[] = {
        {"mismatched end tag",
         R"(<a><VALUE name="1" val="1"/><VALUE name="2" val="2"/><VALUE name="3" val="3"/></b>)"
         R"(<VALUE name="4" val="4"/></a>)",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}}},
        {"end tag with no open element",
         R"(<VALUE name="1" val="1"/></a><VALUE name="2" val="2"/>)",
         {{"1", "1"}}},
        {"end tag with more than blanks",
         R"(<a><VALUE name="1" val="1"/></a x><VALUE name="2" val="2"/>)",
         {{"1", "1"}}},
        {"tag without >", R"(<VALUE name="1" val="1"/><VALUE name="2" val="2")", {{"1", "1"}}},
        {"unclosed quote", R"(<VALUE name="1" val="1"/><VALUE name="2 val="2"/>)", {{"1", "1"}}},
        {"unclosed ampersand in text",
         R"(<a><VALUE name="1" val="1"/> & <VALUE name="2" val="2"/></a>)",
         {{"1", "1"}}},
        {"ampersand followed by another",
         R"(<a><VALUE name="1" val="1"/>&&amp;<VALUE name="2" val="2"/></a>)",
         {{"1", "1"}}},
        {"unterminated comment", R"(<VALUE name="1" val="1"/><!-- <VALUE name="2" val="2"/>)", {{"1", "1"}}},
        {"unknown declaration",
         R"(<VALUE name="1" val="1"/><!ELEMENT a><VALUE name="2" val="2"/>)",
         {{"1", "1"}}},
        {"empty element name", R"(<VALUE name="1" val="1"/>< VALUE name="2" val="2"/>)", {{"1", "1"}}},
        {"unclosed elements at the end keep everything", R"(<a><b><VALUE name="1" val="1">)", {{"1", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_legacy_values(c.xml), c.expected) << c.name;
}

TEST(LegacyXmlScanner, ReadsDeepNestingAndManyAttributes) {
    std::string xml;
    // One hundred thousand elements are opened and none closed, so a scanner that called itself
    // for each level could run out of stack.
    for (int i = 0; i < 100000; ++i)
        xml += "<e>";
    xml += "<VALUE";
    // The repeats must be recognised cheaply: comparing each with all earlier ones would take
    // about 200 million steps. The first of them supplies the value.
    for (int i = 0; i < 20000; ++i)
        xml += " val=\"x\"";
    // The name comes after all the repeats, so the entry is found only if the scanner reads the
    // tag to its end.
    xml += R"( name="deep"/>)";
    EXPECT_EQ(scan_legacy_values(xml), (LegacyValues{{"deep", "x"}}));
}

} // namespace
} // namespace tavlo::settings
