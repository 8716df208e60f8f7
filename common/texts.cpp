// Every text of the programs' own, in each language, side by side. The texts are written in
// UTF-8; where the console's character set is code page 949 they are converted once, at start.
//
// To add a language: add it to enum language in texts.h (before LANGUAGE_COUNT), its code
// (ISO 639, as in LANGUAGE and LANG) to LANGUAGE_CODES below, and a column to TEXTS with its text
// for each row. A row left NULL in that column shows in English. A place holder such as
// {program} or {count} stays as it is, anywhere in the text; the program puts in its value.
#include "texts.h"
#include "channel.h" // MESSAGE_MAX

#include <stdlib.h>
#include <string.h>

static const char *const LANGUAGE_CODES[LANGUAGE_COUNT] = {"en", "ko"};

struct text_row {
    text_id id;
    const char *in[LANGUAGE_COUNT];
};

static constexpr text_row TEXTS[TEXT_COUNT] = {
    {TEXT_SENDER_USAGE,
     {"Usage: {program} {synopsis}\n"
      "Sends each line of standard input as one UDP datagram to the multicast group\n"
      "{group}, port {port} (TTL {ttl}), in pieces of at most {max} bytes. From a\n"
      "pipe or a file, empty lines are passed over and the end of input ends the run;\n"
      "at a {terminal}, an empty line or the end of input ({end_key}) ends it.\n"
      "{options}"
      "Exit status:\n"
      "{statuses}"
      "More in {documentation}.\n",

      // No particle follows a value of the channel: its form would depend on the value.
      "사용법: {program} {synopsis}\n"
      "표준 입력의 각 줄을 UDP 데이터그램 하나에 담아 멀티캐스트\n"
      "그룹(주소 {group}, 포트 {port}, TTL {ttl})으로 보냅니다.\n"
      "한 줄이 {max} 바이트보다 길면 {max} 바이트 이하의 조각으로 나누어 보냅니다.\n"
      "파이프나 파일에서 읽을 때는 빈 줄을 건너뛰며, 입력이 끝나면 종료합니다.\n"
      "{terminal}에서는 빈 줄을 입력하거나 {end_key}로 입력을 끝내면 종료합니다.\n"
      "{options}"
      "종료 상태:\n"
      "{statuses}"
      "자세한 내용은 {documentation}를 참고하십시오.\n"}},

    {TEXT_RECEIVER_USAGE,
     {"Usage: {program} {synopsis}\n"
      "Joins the multicast group {group} on UDP port {port} and prints every\n"
      "datagram it receives as [UDP/address:port] text, until it is ended ({interrupt_key}).\n"
      "On a {terminal} each text shows in {charset}, and the bytes\n"
      "that would drive the {terminal} show escaped; to a pipe or a file the bytes go as\n"
      "they came.\n"
      "{options}"
      "Exit status:\n"
      "{statuses}"
      "With no network {interface_word} yet, it waits for one.\n"
      "More in {documentation}.\n",

      "사용법: {program} {synopsis}\n"
      "멀티캐스트 그룹(주소 {group}, UDP 포트 {port})에 가입하고, 받은\n"
      "데이터그램을 하나씩 \"[UDP/주소:포트] 내용\" 형식의 한 줄로 출력합니다.\n"
      "{interrupt_key}를 눌러 종료할 때까지 계속 실행됩니다.\n"
      "{terminal}에서는 받은 내용을 {charset}에 맞추어 표시하고, {terminal}을\n"
      "조작할 수 있는 바이트는 이스케이프하여 표시합니다. 파이프나 파일에는 받은\n"
      "바이트를 그대로 출력합니다.\n"
      "{options}"
      "종료 상태:\n"
      "{statuses}"
      "수신할 {interface_word}가 없으면 연결될 때까지 기다립니다.\n"
      "자세한 내용은 {documentation}를 참고하십시오.\n"}},

    {TEXT_UNKNOWN_ARGUMENT,
     {"{program}: unknown argument: \"{argument}\" (see {program} --help)\n",
      "{program}: 알 수 없는 인수입니다: \"{argument}\" ({program} --help를 참고하십시오)\n"}},

    {TEXT_MISSING_VALUE,
     {"{program}: {argument} needs a value (see {program} --help)\n",
      "{program}: {argument} 옵션에 값을 지정해야 합니다 ({program} --help를 참고하십시오)\n"}},

    {TEXT_VALUE_GIVEN_TWICE,
     {"{program}: {argument} may be given only once (see {program} --help)\n",
      "{program}: {argument} 옵션은 한 번만 지정할 수 있습니다 ({program} --help를 참고하십시오)\n"}},

    {TEXT_TOO_MANY_VALUES,
     {"{program}: {argument} may be given at most {most} times (see {program} --help)\n",
      "{program}: {argument} 옵션은 최대 {most}번까지 지정할 수 있습니다 ({program} --help를 "
      "참고하십시오)\n"}},

    // The texts of the reference are one paragraph each: where they are shown, they are wrapped
    // to the width there. An option's text starts in lower case and has no full stop in English,
    // as --help shows it; a document makes a sentence of it.
    {TEXT_OPTION_HELP,
     {"show the usage and end with status 0",
      "사용법을 표시하고 종료 상태 0으로 종료합니다."}},

    {TEXT_OPTION_VERSION,
     {"show the program's name and version and end with status 0",
      "프로그램의 이름과 버전을 표시하고 종료 상태 0으로 종료합니다."}},

    {TEXT_STATUS_SENDER_0,
     {"every line went out, or -h, --help or --version was answered",
      "모든 줄을 보냈거나, 도움말이나 버전 정보를 표시했습니다."}},

    {TEXT_STATUS_SENDER_1,
     {"a send failed: each failure was reported, and the lines after it were still sent",
      "보내지 못한 줄이 있습니다. 실패할 때마다 알렸으며, 그 뒤의 줄은 계속 보냈습니다."}},

    {TEXT_STATUS_SENDER_2,
     {"an unknown argument, an option without its value, or an {interface_word} that "
      "{this_computer} does not have: nothing was sent",
      "알 수 없는 인수나 값이 빠진 옵션, 또는 {this_computer}에 없는 {interface_word}를 "
      "지정했습니다. 아무것도 보내지 않았습니다."}},

    {TEXT_STATUS_SENDER_MINUS_1,
     {"the socket could not be set up, or the usage or the version could not be written",
      "소켓을 준비하지 못했거나, 도움말이나 버전 정보를 출력하지 못했습니다."}},

    {TEXT_STATUS_RECEIVER_0,
     {"-h, --help or --version was answered",
      "도움말이나 버전 정보를 표시했습니다."}},

    {TEXT_STATUS_RECEIVER_2,
     {"an unknown argument, an option without its value, or an {interface_word} that "
      "{this_computer} does not have: no group was joined",
      "알 수 없는 인수나 값이 빠진 옵션, 또는 {this_computer}에 없는 {interface_word}를 "
      "지정했습니다. 그룹에 가입하지 않았습니다."}},

    {TEXT_STATUS_RECEIVER_MINUS_1,
     {"the socket could not be set up, the {interface_word}s of {this_computer} not listed, or "
      "the output written",
      "소켓을 준비하지 못했거나, {this_computer}의 {interface_word} 목록을 읽지 못했거나, "
      "출력하지 못했습니다."}},

    {TEXT_LANGUAGE_RULE_POSIX,
     {"The language of the program's own texts (the usage, the usage errors and its other lines "
      "on standard error). The locale of messages is the first of LC_ALL, LC_MESSAGES and LANG "
      "that is set and not empty. Where it is C or POSIX itself, or none is set, the texts are "
      "English and LANGUAGE is ignored. In any other locale, also C.UTF-8, LANGUAGE, a list of "
      "languages separated by colons, comes first where it is set: its first language that has "
      "texts ({codes}) counts, and English where none has, so that LANG=C.UTF-8 LANGUAGE=ko "
      "gives Korean. Where it is unset or empty, the texts are in the language of the locale of "
      "messages where they are written in it (ko_KR.UTF-8 and ko_KR.eucKR are Korean), in "
      "English otherwise.",
      "프로그램 자체의 텍스트(사용법, 사용법 오류, 표준 오류에 출력하는 그 밖의 줄)의 언어를 "
      "정합니다. 먼저 LC_ALL, LC_MESSAGES, LANG 순서로 살펴, 비어 있지 않은 값이 처음으로 설정된 "
      "변수로 메시지에 쓸 로캘을 정합니다. 그 로캘이 C나 POSIX 자체이거나 세 변수가 모두 비어 "
      "있으면 텍스트는 영어이며, 이때 LANGUAGE는 무시합니다. 그 밖의 로캘(C.UTF-8 포함)에서는 "
      "LANGUAGE가 설정되어 있으면 이 변수를 먼저 봅니다. LANGUAGE는 콜론으로 구분한 언어 "
      "목록이며, 목록에서 텍스트가 있는 첫 번째 언어({codes} 중 하나)를 쓰고, 그런 언어가 없으면 "
      "영어를 씁니다. 예를 들어 LANG=C.UTF-8 LANGUAGE=ko이면 한국어입니다. LANGUAGE가 설정되지 "
      "않았거나 비어 있으면, 메시지에 쓸 로캘의 언어로 된 텍스트가 있을 때 그 언어(ko_KR.UTF-8, "
      "ko_KR.eucKR 등은 한국어)로, 그 밖에는 영어로 출력합니다."}},

    {TEXT_LANGUAGE_RULE_WINDOWS,
     {"The programs' own texts (the usage and the errors) are in the display language of "
      "Windows where they are written in it ({names}), in English otherwise.",
      "프로그램 자체의 텍스트(사용법과 오류 메시지)는 Windows 표시 언어로 된 텍스트가 "
      "있으면({names}) 그 언어로, 없으면 영어로 나옵니다."}},

    {TEXT_LANGUAGE_NAME,
     {"English",
      "한국어"}},

    {TEXT_OPTION_ESCAPE,
     {"show the texts as on a {terminal} whatever the output is, for a filter such as {filter} "
      "between the receiver and a screen",
      "출력 대상과 상관없이 {terminal}에서와 같은 형태로 출력합니다. 수신 프로그램과 화면 사이에 "
      "{filter} 같은 필터를 둘 때 사용합니다."}},

    {TEXT_OPTION_INTERFACE_SENDER,
     {"send only through this {interface_word}, given by its name or its IPv4 address; given "
      "more than once, each line goes through each",
      "이 {interface_word}로만 보냅니다. 이름이나 IPv4 주소로 지정하며, 여러 번 지정하면 각 줄을 "
      "지정한 {interface_word}마다 보냅니다."}},

    {TEXT_UNKNOWN_INTERFACE,
     {"{program}: no such {interface_word} on {this_computer}: \"{interface}\" (see "
      "{program} --help); it has {interfaces}\n",
      "{program}: {this_computer}에 없는 {interface_word}입니다: \"{interface}\" ({program} "
      "--help를 참고하십시오). {this_computer}의 {interface_word}: {interfaces}\n"}},

    {TEXT_NO_INTERFACE_TO_CHOOSE,
     {"{program}: no such {interface_word} on {this_computer}: \"{interface}\" (see "
      "{program} --help); it has none\n",
      "{program}: {this_computer}에 없는 {interface_word}입니다: \"{interface}\" ({program} "
      "--help를 참고하십시오). {this_computer}에는 {interface_word}가 없습니다.\n"}},

    {TEXT_SENDING_THROUGH,
     {"{program}: sending through {interfaces}\n",
      "{program}: 보내는 {interface_word}: {interfaces}\n"}},

    {TEXT_SENDING_BY_ROUTE,
     {"{program}: sending where the system's route for {group} leads\n",
      "{program}: {group}에 대한 시스템 경로를 따라 보냅니다.\n"}},

    {TEXT_NOT_SENT_NOT_THERE,
     {"{program}: not sent: {interface} is down or has no IPv4 address\n",
      "{program}: 보내지 못했습니다. {interface} {interface_word}가 연결되어 있지 않거나 IPv4 "
      "주소가 없습니다.\n"}},

    {TEXT_NOT_SENT_ONLY_VIRTUAL,
     {"{program}: not sent: no LAN {interface_word} is up, only {interfaces}, a VPN's or a "
      "virtual adapter; to send there, choose it: -i {interface}\n",
      "{program}: 보내지 못했습니다. 연결된 LAN {interface_word}가 없고 VPN이나 가상 "
      "{interface_word}만 있습니다: {interfaces}. 그쪽으로 보내려면 다음과 같이 "
      "지정하십시오: -i {interface}\n"}},

    {TEXT_NOT_SENT_VIRTUAL_DOWN,
     {"{program}: not sent: no LAN {interface_word} is up, and the route leads into {interface}, "
      "a VPN's or a virtual adapter that is down too\n",
      "{program}: 보내지 못했습니다. 연결된 LAN {interface_word}가 없고, 경로가 가리키는 VPN이나 "
      "가상 {interface_word}인 {interface}도 연결되어 있지 않습니다.\n"}},

    {TEXT_OPTION_TIME,
     {"start each line with the local time it came, as YYYY-MM-DD HH:MM:SS.mmm",
      "각 줄 앞에 받은 현지 시각을 YYYY-MM-DD HH:MM:SS.mmm 형식으로 붙입니다."}},

    {TEXT_ANSWER_NOT_WRITTEN,
     {"{program}: {option}: could not write to standard output: {error}\n",
      "{program}: {option}: 표준 출력에 쓰지 못했습니다: {error}\n"}},

    {TEXT_READER_GONE,
     {"the reader has gone",
      "출력을 받는 프로그램이 종료되었습니다"}},

    {TEXT_DROPPED_ONE,
     {"1 datagram dropped by the system",
      "시스템이 데이터그램 1개를 버렸습니다."}},

    {TEXT_DROPPED_MANY,
     {"{count} datagrams dropped by the system",
      "시스템이 데이터그램 {count}개를 버렸습니다."}},

    {TEXT_TYPED_AHEAD,
     {"{program}: {count} bytes typed ahead were not sent\n",
      "{program}: 미리 입력한 {count} 바이트는 보내지 않았습니다.\n"}},

    {TEXT_OPTION_INTERFACE_RECEIVER,
     {"listen only on this {interface_word}, given by its name or its IPv4 address; may be "
      "given more than once",
      "이 {interface_word}에서만 수신합니다. 이름이나 IPv4 주소로 지정하며, 여러 번 지정할 수 "
      "있습니다."}},

    {TEXT_LISTENING_ON,
     {"{program}: listening on {interfaces}\n",
      "{program}: 다음 {interface_word}에서 수신합니다: {interfaces}\n"}},

    {TEXT_NO_INTERFACE_YET,
     {"{program}: no network interface to listen on; waiting for one to come up\n",
      "{program}: 수신할 {interface_word}가 없습니다. 연결될 때까지 기다립니다.\n"}},

    {TEXT_WAITING_FOR_CHOSEN,
     {"{program}: waiting for the chosen interface to come up: {interfaces}\n",
      "{program}: 지정한 {interface_word}가 연결될 때까지 기다립니다: {interfaces}\n"}},

    {TEXT_LISTENING_REFUSED,
     {"{program}: not listening on {interfaces}: the system refused; trying again at the next "
      "change\n",
      "{program}: 시스템이 가입을 거부하여 다음 {interface_word}에서는 수신하지 않습니다: "
      "{interfaces}. {interface_word}가 바뀌면 다시 시도합니다.\n"}},

    {TEXT_OPTION_QUIET,
     {"send without the prompt and the confirmations; a send that fails is still reported",
      "프롬프트와 송신 확인 메시지 없이 보냅니다. 송신에 실패한 줄은 이때도 알립니다."}},

    {TEXT_VALUE_NAME,
     {"NAME",
      "<이름>"}}, // as the system's own Korean help writes what the user puts in

    {TEXT_END_OF_INPUT_KEY_POSIX,
     {"Ctrl-D",
      "Ctrl-D"}},

    {TEXT_END_OF_INPUT_KEY_WINDOWS,
     {"Ctrl+Z, then Enter",
      "Ctrl+Z 다음 Enter"}},

    {TEXT_DOCUMENTATION_POSIX,
     {"{program}(1)",
      "{program}(1) 매뉴얼 페이지"}},

    {TEXT_DOCUMENTATION_WINDOWS,
     {"README.txt, beside {program}.exe",
      "{program}.exe와 같은 폴더의 0_README_KO.txt"}},

    // Both Korean words end alike, so that the particles after {terminal} fit either.
    {TEXT_TERMINAL_POSIX,
     {"terminal",
      "터미널"}},

    {TEXT_TERMINAL_WINDOWS,
     {"console",
      "콘솔"}},

    {TEXT_TERMINAL_CHARSET_POSIX,
     {"the terminal's character set",
      "터미널의 문자 집합"}},

    {TEXT_TERMINAL_CHARSET_WINDOWS,
     {"the console's code page",
      "콘솔의 코드 페이지"}},

    {TEXT_FILTER_POSIX,
     {"grep",
      "grep"}},

    {TEXT_FILTER_WINDOWS,
     {"findstr",
      "findstr"}},

    // Windows' own words, as its Korean settings and ipconfig say them. Both Korean words end
    // alike, so that the particles after {interface_word} fit either. English says interface on
    // both systems, as the system's route tables do.
    {TEXT_INTERFACE_POSIX,
     {"interface",
      "인터페이스"}},

    {TEXT_INTERFACE_WINDOWS,
     {"interface",
      "네트워크 어댑터"}},

    {TEXT_THIS_COMPUTER_POSIX,
     {"this host",
      "이 컴퓨터"}},

    {TEXT_THIS_COMPUTER_WINDOWS,
     {"this host",
      "이 PC"}},
};

// Each place holder of a word that differs between systems, and its row on each.
static const struct {
    const char *name;
    text_id posix, windows;
} SYSTEM_WORDS[SYSTEM_WORD_COUNT] = {
    {"end_key", TEXT_END_OF_INPUT_KEY_POSIX, TEXT_END_OF_INPUT_KEY_WINDOWS},
    {"terminal", TEXT_TERMINAL_POSIX, TEXT_TERMINAL_WINDOWS},
    {"charset", TEXT_TERMINAL_CHARSET_POSIX, TEXT_TERMINAL_CHARSET_WINDOWS},
    {"filter", TEXT_FILTER_POSIX, TEXT_FILTER_WINDOWS},
    {"interface_word", TEXT_INTERFACE_POSIX, TEXT_INTERFACE_WINDOWS},
    {"this_computer", TEXT_THIS_COMPUTER_POSIX, TEXT_THIS_COMPUTER_WINDOWS},
};

// Each row stands in the place of its id, so that a text is found by its id alone.
static constexpr bool rows_in_order(void)
{
    for (int i = 0; i < TEXT_COUNT; i++)
        if (TEXTS[i].id != i)
            return false;
    return true;
}
static_assert(rows_in_order(), "the rows of TEXTS are in the order of enum text_id");

// The texts as the programs show them: in the chosen language and the console's character set.
static const char *chosen[TEXT_COUNT];

static console_charset chosen_charset;

// Room for the chosen language's texts, converted; they take less in code page 949 than in UTF-8.
static char converted[16384];

// Whether the first size letters of a are those of b, in either case.
static bool same_letters(const char *a, const char *b, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? (char)(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

language language_of(const char *languages)
{
    // Each entry of the list, up to a colon, names its language by its first letters: "ko",
    // "ko_KR.UTF-8", "ko-KR", "ko@latin".
    const char *entry = languages;
    while (entry != NULL && *entry != '\0') {
        size_t letters = 0;
        while ((entry[letters] >= 'a' && entry[letters] <= 'z') ||
               (entry[letters] >= 'A' && entry[letters] <= 'Z'))
            letters++;
        char end = entry[letters];
        if (end == '\0' || end == ':' || end == '_' || end == '-' || end == '.' || end == '@') {
            for (int i = 0; i < LANGUAGE_COUNT; i++)
                if (letters == strlen(LANGUAGE_CODES[i]) &&
                    same_letters(entry, LANGUAGE_CODES[i], letters))
                    return (language)i;
        }
        entry = strchr(entry, ':');
        if (entry != NULL)
            entry++;
    }
    return LANGUAGE_ENGLISH;
}

// Whether text is ASCII only, the same in every character set of the console.
static bool ascii(const char *text)
{
    for (; *text != '\0'; text++)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

size_t convert_text(charset_converter convert, const char *text, char *out, size_t room)
{
    size_t used = 0;
    while (*text != '\0') {
        const char *feed = strchr(text, '\n');
        size_t size = feed != NULL ? (size_t)(feed - text) + 1 : strlen(text);
        if (size > (size_t)MESSAGE_MAX) { // the most the converter takes at once
            size = MESSAGE_MAX;
            while (size > 0 && (unsigned char)text[size - 1] >= 0x41)
                size--;
        }
        if (size == 0 || room - used < 2)
            return 0;
        size_t length = convert(text, size, out + used, room - used - 1);
        if (length == 0)
            return 0;
        used += length;
        text += size;
    }
    out[used] = '\0';
    return used;
}

void texts_start_in(language chosen_language, console_charset charset)
{
    charset_converter convert = NULL;
    size_t used = 0;
    chosen_charset = charset;
    for (int id = 0; id < TEXT_COUNT; id++) {
        const char *own = TEXTS[id].in[chosen_language];
        chosen[id] = TEXTS[id].in[LANGUAGE_ENGLISH];
        if (own == NULL)
            continue;
        if (charset == CHARSET_UTF8 || ascii(own)) {
            chosen[id] = own;
            continue;
        }
        if (convert == NULL)
            convert = console_converter_start(charset);
        size_t length = convert_text(convert, own, converted + used, sizeof converted - used);
        if (length > 0) { // otherwise the English text stands
            chosen[id] = converted + used;
            used += length + 1;
        }
    }
}

void texts_start(console_charset charset)
{
    texts_start_in(language_of(user_languages()), charset);
}

const char *text(text_id id)
{
    return chosen[id] != NULL ? chosen[id] : TEXTS[id].in[LANGUAGE_ENGLISH];
}

const char *text_in(text_id id, language in)
{
    return TEXTS[id].in[in];
}

const char *language_code(language of)
{
    return LANGUAGE_CODES[of];
}

const char *decimal_text(unsigned long value, char *digits)
{
    char *p = digits + DECIMAL_ROOM - 1;
    *p = '\0';
    do
        *--p = (char)('0' + value % 10);
    while ((value /= 10) != 0);
    return p;
}

size_t append_text(char *out, size_t room, size_t used, const char *text, size_t size)
{
    if (size > room - 1 - used)
        size = room - 1 - used;
    memcpy(out + used, text, size);
    used += size;
    out[used] = '\0';
    return used;
}

size_t fill_text(char *out, size_t room, const char *text, const text_value *values, size_t count)
{
    size_t used = 0;
    while (*text != '\0') {
        const char *piece = text;
        size_t size = 1;
        if (*text == '{') {
            const char *close = strchr(text, '}');
            for (size_t i = 0; close != NULL && i < count; i++) {
                size_t name = strlen(values[i].name);
                if ((size_t)(close - text) == name + 1 && strncmp(text + 1, values[i].name, name) == 0) {
                    piece = values[i].value;
                    size = strlen(piece);
                    text = close; // past the name; the loop steps past the brace
                    break;
                }
            }
        }
        text++;
        used = append_text(out, room, used, piece, size);
    }
    out[used] = '\0';
    return used;
}

void system_words(text_value words[SYSTEM_WORD_COUNT])
{
    system_words_of(THIS_SYSTEM, words);
}

void system_words_of(system_kind system, text_value words[SYSTEM_WORD_COUNT])
{
    for (int i = 0; i < SYSTEM_WORD_COUNT; i++)
        words[i] = {SYSTEM_WORDS[i].name, text(system == SYSTEM_WINDOWS ? SYSTEM_WORDS[i].windows
                                                                       : SYSTEM_WORDS[i].posix)};
}

void system_words_in(system_kind system, language in, text_value words[SYSTEM_WORD_COUNT])
{
    for (int i = 0; i < SYSTEM_WORD_COUNT; i++) {
        text_id id = system == SYSTEM_WINDOWS ? SYSTEM_WORDS[i].windows : SYSTEM_WORDS[i].posix;
        const char *own = TEXTS[id].in[in];
        words[i] = {SYSTEM_WORDS[i].name, own != NULL ? own : TEXTS[id].in[LANGUAGE_ENGLISH]};
    }
}

size_t text_columns(const char *text, size_t size)
{
    size_t columns = 0;
    for (size_t i = 0; i < size; i++) {
        unsigned char byte = (unsigned char)text[i];
        if (chosen_charset != CHARSET_UTF8 || byte < 0x80)
            columns++; // in code page 949 and EUC-KR a wide character takes two bytes
        else if (byte >= 0xe0)
            columns += 2; // the lead byte of a wide character of three bytes or more in UTF-8
        else if (byte >= 0xc0)
            columns++;
    }
    return columns;
}

size_t fill_text_id(char *out, size_t room, text_id id, const text_value *values, size_t count)
{
    text_value all[16];
    size_t used = 0;
    for (size_t i = 0; i < count && used < sizeof all / sizeof all[0] - SYSTEM_WORD_COUNT; i++)
        all[used++] = values[i];
    system_words(all + used);
    return fill_text(out, room, text(id), all, used + SYSTEM_WORD_COUNT);
}

void write_error_text(text_id id, const text_value *values, size_t count)
{
    write_error_text_after("", id, values, count);
}

void write_error_text_after(const char *before, text_id id, const text_value *values,
                            size_t count)
{
    // Room for a line as long as its values make it (a list of a host's interfaces): grown once
    // for the longest yet; where memory runs out, the line is cut at the room there is.
    static char first[1024];
    static char *line = first;
    static size_t room = sizeof first;
    size_t length;
    for (;;) {
        size_t ahead = append_text(line, room, 0, before, strlen(before));
        length = ahead + fill_text_id(line + ahead, room - ahead, id, values, count);
        if (length + 1 < room)
            break;
        char *grown = (char *)malloc(room * 2);
        if (grown == NULL)
            break;
        if (line != first)
            free(line);
        line = grown;
        room *= 2;
    }
    write_error(line, length);
}
