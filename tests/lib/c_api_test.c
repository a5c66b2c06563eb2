/* libkalvero from C, as a program built against the installed library finds
 * it: the bytes of every format against kalvero-render's for the same
 * options, the command line's messages for what it refuses, styles as bytes,
 * renders on many threads, and handles that are NULL.
 *
 *   c_api_test KALVERO_RENDER EXAMPLES_DIR SCRATCH_DIR
 *
 * Prints each failed check and exits with 1 when any failed. */
#define _POSIX_C_SOURCE 200809L

#include <kalvero/kalvero.h>

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The three paths come from main before any test runs. cli_message changes into the scratch
   directory before it starts render_exe, so that path must be absolute or a plain command name. It
   goes into the shell commands unquoted, so the shell splits it at spaces. */
static const char* render_exe;
static const char* examples;
static const char* scratch;
/* Counted up by CHECK and read once at the end of main, where any value but 0 gives exit code 1. */
static int failures;

/* A failed check is counted and the test goes on, so code after it must cope with the failed
   state. The message's arguments are evaluated only on failure and after cond, so a
   kalvero_last_error() there tells of the call made in cond. The do/while makes it one statement,
   fit for the body of a for without braces. */
#define CHECK(cond, ...)                                          \
    do {                                                          \
        if (!(cond)) {                                            \
            fprintf(stderr, "%s:%d: FAIL: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                         \
            fputc('\n', stderr);                                  \
            ++failures;                                           \
        }                                                         \
    } while (0)

/* A buffer on the heap with its length. Those from run hold one NUL more than size tells, so they
   can also be read as a C string. */
typedef struct {
    unsigned char* data;
    size_t size;
} bytes;

/* Leaves b empty, so a second call on it does nothing. */
static void bytes_free(bytes* b) {
    free(b->data);
    b->data = NULL;
    b->size = 0;
}

/* Two empty buffers are equal, and memcmp is not reached with their NULL data. Where a test must
   not pass because both sides came out empty, it checks size > 0 as well. */
static int bytes_equal(const bytes* a, const bytes* b) {
    return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

/* What a shell command writes on its standard output; *status its exit code. */
static bytes run(const char* command, int* status) {
    /* When popen fails, the result has NULL data and *status keeps what the caller put there. A
       command that runs but writes nothing gives size 0 with data that is not NULL, since the
       buffer is allocated before the first read. */
    bytes out = {NULL, 0};
    size_t capacity = 0;
    FILE* pipe = popen(command, "r");
    if (!pipe) return out;
    for (;;) {
        /* The buffer starts at 65536 bytes and doubles when full: an output of 100000 bytes fills
           the first size and ends in one of 131072. */
        if (out.size == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            /* One byte beyond capacity is kept for the NUL written after the loop, which has to
               fit even when the output fills the buffer exactly. */
            out.data = realloc(out.data, capacity + 1);
        }
        /* fread may return less than was asked for, so only a count of 0, at the end of the output
           or on an error, ends the loop. */
        const size_t n = fread(out.data + out.size, 1, capacity - out.size, pipe);
        if (n == 0) break;
        out.size += n;
    }
    /* pclose waits for the command and gives its wait status, not the bare exit code. It is 0
       exactly when the command exited with 0, which is all the callers compare it with. */
    const int code = pclose(pipe);
    if (status) *status = code;
    out.data[out.size] = 0;
    return out;
}

/* kalvero-render's bytes for ARGS in FORMAT, written to standard output. */
static bytes cli_image(const char* args, const char* format) {
    char command[4096];
    /* The shell reads ARGS, so a caller quotes what has spaces and can use a $(...) in it. The
       image goes to the pipe through "-o -", and warnings are dropped with standard error so that
       they do not mix with the test's own messages. */
    snprintf(command, sizeof command, "%s %s --format %s -o - 2>/dev/null", render_exe, args, format);
    int status = 0;
    bytes out = run(command, &status);
    CHECK(status == 0, "kalvero-render %s failed", args);
    return out;
}

/* kalvero-render's one-line message for ARGS, without its "kalvero-render: "
 * and, for a table's cell, without "--csv: row 1: ". */
static char* cli_message(const char* args) {
    /* The fixed parts of the command take 24 characters and the NUL one more, which 32 covers. The
       buffer is sized from the arguments because test_refusals passes a text of 70000 characters. */
    const size_t length = strlen(scratch) + strlen(render_exe) + strlen(args) + 32;
    char* command = malloc(length);
    /* The order of the redirections matters: standard error is first sent to the pipe, then
       standard output alone to /dev/null. Turned round, both would be lost. The cd lets ARGS name
       files such as shadow.csv and x.png relative to the scratch directory. */
    snprintf(command, length, "cd %s && %s %s 2>&1 >/dev/null", scratch, render_exe, args);
    /* The status is not asked for, since these commands are run for the error they tell. */
    bytes out = run(command, NULL);
    free(command);
    char* text = (char*)out.data;
    /* The caller frees the result in every case, so even the empty message is a copy on the heap. */
    if (!text) return strdup("");
    text[strcspn(text, "\n")] = 0;
    /* start moves past the prefixes while text keeps the address that free needs. The row prefix
       is looked for after the program's name is gone, so "kalvero-render: --csv: row 1: x" becomes
       "x". */
    const char* start = text;
    if (strncmp(start, "kalvero-render: ", 16) == 0) start += 16;
    if (strncmp(start, "--csv: row 1: ", 14) == 0) start += 14;
    char* message = strdup(start);
    free(text);
    return message;
}

static void write_file(const char* path, const char* text) {
    FILE* f = fopen(path, "w");
    fputs(text, f);
    fclose(f);
}

/* A file that is not there gives size 0, not an error, so callers that need the file check the
   size. The path may hold spaces but no single quote. */
static bytes read_file(const char* path) {
    char command[4096];
    snprintf(command, sizeof command, "cat '%s'", path);
    return run(command, NULL);
}

/* A style from NAME, VALUE pairs, ended by NULL. */
static kalvero_style* style_of(const char* first, ...) {
    /* The caller owns the style and frees it with kalvero_style_free. */
    kalvero_style* style = kalvero_style_new();
    va_list args;
    va_start(args, first);
    /* The ending NULL is looked for only where a name is due, so every name needs its value: with
       one missing, the NULL would be taken as a value and the loop would read past the arguments.
       A refused option is counted as a failure and the rest are still set. */
    for (const char* name = first; name; name = va_arg(args, const char*)) {
        const char* value = va_arg(args, const char*);
        CHECK(kalvero_style_set(style, name, value) == 0, "set %s %s: %s", name, value, kalvero_last_error());
    }
    va_end(args);
    return style;
}

/* The encoded bytes of an image, which the caller frees with bytes_free. A failure is counted
   here, so callers need not check for it again. */
static bytes encode(const kalvero_image* image, const char* format) {
    bytes out = {NULL, 0};
    CHECK(kalvero_image_encode(image, format, &out.data, &out.size) == 0, "encode %s: %s", format,
          kalvero_last_error());
    return out;
}

/* The options in the order set here differ from the command line's where a
 * group switch follows its values: the switches apply first either way. */
static void test_bytes_match_the_command_line(void) {
    /* Each row is a set of options for the library, the same set as command line arguments and the
       format to compare in. The options are names and values in turn up to a NULL, so twelve
       places hold at most five pairs and the end mark. */
    static const struct {
        const char* options[12];
        const char* cli;
        const char* format;
    } cases[] = {
        {{NULL}, "", "png"},
        {{"size", "40", "shadow-color", "navy", "shadow", "1", NULL}, "--size 40 --shadow --shadow-color navy", "png"},
        {{"transparent", "1", "angle", "10", NULL}, "--transparent --angle 10", "png"},
        {{"transparent", "1", "matte", "#336699", "quality", "80", NULL},
         "--transparent --matte 336699 --quality 80", "jpg"},
        {{"transparent", "yes", "italic", "1", NULL}, "--transparent --italic", "gif"},
        {{"transparent", "1", "matte", "red", NULL}, "--transparent --matte red", "bmp"},
        {{"noise", "40", "seed", "7", "spray", "30", NULL}, "--noise 40 --seed 7 --spray 30", "png"},
        {{"text", "Grand\nOpening", "align", "left", "padding", "0", NULL},
         "--text \"$(printf 'Grand\\nOpening')\" --align left --padding 0", "bmp"},
        {{"width", "592", "height", "163", "gradient", "top-to-bottom", "start-color", "gold", NULL},
         "--width 592 --height 163 --gradient top-to-bottom --start-color gold", "gif"},
        {{"stroke", "3", "stroke-color", "white", "glow", "8", "letter-spacing", "4", "color", "crimson", NULL},
         "--stroke 3 --stroke-color white --glow 8 --letter-spacing 4 --color crimson", "jpg"},
        {{"png-compression", "9", "bold", "1", "size", "20", NULL}, "--png-compression 9 --bold --size 20", "png"},
        {{"transparent", "1", "angle", "5", "glow", "4", NULL}, "--transparent --angle 5 --glow 4", "webp"},
        {{"quality", "80", "shadow", "1", NULL}, "--quality 80 --shadow", "webp"},
        {{"transparent", "1", "quality", "60", NULL}, "--transparent --quality 60", "avif"},
        {{"color", "navy", "size", "24", NULL}, "--color navy --size 24", "avif"},
        /* A preset lies under the other options whatever their order. */
        {{"stroke", "5", "preset", "chrome", "size", "30", NULL}, "--preset chrome --stroke 5 --size 30", "png"},
        {{"preset", "neon", "text", "Open", NULL}, "--preset neon --text Open", "png"},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        kalvero_style* style = kalvero_style_new();
        for (const char* const* o = cases[c].options; *o; o += 2)
            CHECK(kalvero_style_set(style, o[0], o[1]) == 0, "set %s: %s", o[0], kalvero_last_error());
        /* With NULL for the text, the render uses the style's own, which the rows with a "text"
           option rely on to match --text. */
        kalvero_image* image = kalvero_render(style, NULL);
        CHECK(image != NULL, "render %s: %s", cases[c].cli, kalvero_last_error());
        if (!image) continue;
        bytes ours = encode(image, cases[c].format);
        bytes theirs = cli_image(cases[c].cli, cases[c].format);
        /* The size is checked too, because two failed encodings would be equal as empty buffers. */
        CHECK(ours.size > 0 && bytes_equal(&ours, &theirs), "%s as %s: %zu bytes, kalvero-render %zu", cases[c].cli,
              cases[c].format, ours.size, theirs.size);
        bytes_free(&ours);
        bytes_free(&theirs);
        kalvero_image_free(image);
        kalvero_style_free(style);
    }

    /* A text given to the render, and the same again in upper case format. */
    kalvero_style* style = style_of("size", "25", NULL);
    /* The text mixes a left-to-right and a right-to-left script, so the order of the letters has
       to agree as well as their shapes. */
    kalvero_image* image = kalvero_render(style, "Hello שלום");
    bytes ours = encode(image, "PNG");
    bytes theirs = cli_image("--size 25 --text 'Hello שלום'", "png");
    CHECK(bytes_equal(&ours, &theirs), "a text given to the render");
    /* Saved as a file, the same bytes; nothing but a name ending in a format. */
    char path[1024];
    snprintf(path, sizeof path, "%s/hello.png", scratch);
    CHECK(kalvero_image_save(image, path) == 0, "save: %s", kalvero_last_error());
    bytes saved = read_file(path);
    CHECK(bytes_equal(&saved, &ours), "the saved file holds the encoded bytes");
    snprintf(path, sizeof path, "%s/hello.tiff", scratch);
    CHECK(kalvero_image_save(image, path) == KALVERO_ERROR_USAGE, "a .tiff file is refused");
    unsigned char* data = NULL;
    size_t size = 0;
    char* refused = cli_message("--format tiff -o -");
    CHECK(kalvero_image_encode(image, "tiff", &data, &size) == KALVERO_ERROR_USAGE &&
              strcmp(kalvero_last_error(), refused) == 0,
          "tiff: \"%s\", kalvero-render \"%s\"", kalvero_last_error(), refused);
    free(refused);
    CHECK(kalvero_image_encode(image, "x.png", &data, &size) == KALVERO_ERROR_USAGE, "a file name is no format");
    bytes_free(&ours);
    bytes_free(&theirs);
    bytes_free(&saved);
    kalvero_image_free(image);
    kalvero_style_free(style);

    /* A document, with options on top, renders and saves as on the command line. */
    char args[8192];
    snprintf(path, sizeof path, "%s/logo.art", examples);
    style = kalvero_style_new();
    /* The angle is set before the load and again after it, so the style ends with 10 whatever the
       load does to options set earlier. */
    CHECK(kalvero_style_set(style, "angle", "10") == 0, "angle");
    CHECK(kalvero_style_load(style, path) == 0, "load: %s", kalvero_last_error());
    CHECK(kalvero_style_set(style, "angle", "10") == 0 && kalvero_style_set(style, "width", "300") == 0, "on top");
    image = kalvero_render(style, NULL);
    ours = encode(image, "png");
    snprintf(args, sizeof args, "%s --angle 10 --width 300", path);
    theirs = cli_image(args, "png");
    CHECK(bytes_equal(&ours, &theirs), "a document with options");
    char saved_art[1024], cli_art[1024];
    snprintf(saved_art, sizeof saved_art, "%s/ours.art", scratch);
    snprintf(cli_art, sizeof cli_art, "%s/theirs.art", scratch);
    CHECK(kalvero_style_save(style, saved_art) == 0, "save art: %s", kalvero_last_error());
    /* The command leaves out --width 300 although the style has it. The check below still expects
       equal documents, so it also holds that the width of the image is no part of a saved
       document. */
    snprintf(args, sizeof args, "%s %s --angle 10 --save-art %s", render_exe, path, cli_art);
    int status = 0;
    bytes none = run(args, &status);
    bytes_free(&none);
    /* Both files are compared byte for byte, and a.size > 0 below rules out that neither was
       written. */
    bytes a = read_file(saved_art), b = read_file(cli_art);
    CHECK(status == 0 && a.size > 0 && bytes_equal(&a, &b), "the saved document is --save-art's");
    bytes_free(&a);
    bytes_free(&b);
    bytes_free(&ours);
    bytes_free(&theirs);
    kalvero_image_free(image);
    kalvero_style_free(style);
}

/* Looks at the pixels themselves, first of an opaque image and then of a transparent one from the
   same style, and then compares the warnings of a render with those kalvero-render prints. */
static void test_pixels_and_warnings(void) {
    kalvero_style* style = style_of("color", "navy", "padding", "3", NULL);
    kalvero_image* image = kalvero_render(style, "Ab");
    const int w = kalvero_image_width(image), h = kalvero_image_height(image);
    /* Four bytes a pixel, in the order red, green, blue, alpha, with the rows following each other
       without gaps. The pointer is used only while its image lives and is fetched anew for the
       second image. */
    const unsigned char* p = kalvero_image_pixels(image);
    /* A padding of 3 on both sides takes 6 pixels, so more than 6 each way means that there is
       room for the text itself. */
    CHECK(w > 6 && h > 6 && p, "an image of %d x %d", w, h);
    int opaque = 1, navy = 0;
    for (int i = 0; i < w * h; ++i) {
        /* opaque stays 1 only if every pixel has full alpha, while navy becomes 1 as soon as one
           pixel matches. */
        opaque &= p[4 * i + 3] == 255;
        /* Navy is 0, 0, 128. Red and green may be up to 2 and blue from 126 to 130, which leaves
           room for rounding but not for the blends at the edges of the letters. */
        navy |= p[4 * i] < 3 && p[4 * i + 1] < 3 && p[4 * i + 2] > 125 && p[4 * i + 2] < 131;
    }
    CHECK(opaque && navy && !kalvero_image_transparent(image), "opaque pixels with the text's colour");
    CHECK(p[0] == 255 && p[1] == 255 && p[2] == 255, "the background in the top left corner");
    CHECK(kalvero_image_warning_count(image) == 0, "no warnings");
    kalvero_image_free(image);

    kalvero_style_set(style, "transparent", "1");
    image = kalvero_render(style, "Ab");
    p = kalvero_image_pixels(image);
    int clear = 0, solid = 0;
    for (int i = 0; i < kalvero_image_width(image) * kalvero_image_height(image); ++i) {
        /* One pixel of each kind is enough: one fully clear, and one nearly opaque, with alpha
           from 251 up, whose blue is still that of navy and has not been mixed with a background. */
        clear |= p[4 * i + 3] == 0;
        solid |= p[4 * i + 3] > 250 && p[4 * i + 2] > 125 && p[4 * i + 2] < 131;
    }
    CHECK(clear && solid && kalvero_image_transparent(image), "a transparent image carries alpha");
    kalvero_image_free(image);
    kalvero_style_free(style);

    /* A family that is not installed and a fixed size that cuts the text:
     * kalvero-render's warnings, in its order. */
    style = style_of("font", "No Such Family", "width", "40", "height", "20", NULL);
    image = kalvero_render(style, NULL);
    CHECK(kalvero_image_warning_count(image) == 2, "%zu warnings", kalvero_image_warning_count(image));
    char command[4096];
    /* The image goes to a file so that the pipe carries messages alone, with standard error joined
       to it. */
    snprintf(command, sizeof command, "%s --font 'No Such Family' --width 40 --height 20 -o %s/w.png 2>&1",
             render_exe, scratch);
    bytes told = run(command, NULL);
    for (size_t i = 0; i < kalvero_image_warning_count(image); ++i) {
        char line[1024];
        /* The line is built with its prefix and its line break, so a warning that is only the
           beginning of a longer one does not match. strstr finds it anywhere in the output; the
           order is held by the kinds checked below. */
        snprintf(line, sizeof line, "kalvero-render: warning: %s\n", kalvero_image_warning(image, i));
        CHECK(told.data && strstr((char*)told.data, line), "warning \"%s\" not told by kalvero-render: %s",
              kalvero_image_warning(image, i), told.data);
    }
    /* With two warnings the valid indices are 0 and 1, and asking for index 2 gives NULL. */
    CHECK(kalvero_image_warning_kind(image, 0) == KALVERO_WARNING_FONT &&
              kalvero_image_warning_kind(image, 1) == KALVERO_WARNING_CUT && kalvero_image_warning(image, 2) == NULL,
          "the kinds of the warnings");
    bytes_free(&told);
    kalvero_image_free(image);
    kalvero_style_free(style);
}

/* What the setters refuse, with the command line's message (the arguments
 * that make kalvero-render tell it), leaving the style as it was. */
static void test_refusals(void) {
    char csv_path[1024];
    snprintf(csv_path, sizeof csv_path, "%s/shadow.csv", scratch);
    /* A table with the one column "shadow" and the one row "maybe". On the command line --shadow
       stands alone without a value, so a table's cell is used to give it a wrong one. */
    write_file(csv_path, "shadow\nmaybe\n");
    /* Each row has the option and value to set, the error code expected, and the arguments that
       make kalvero-render tell the same message. */
    static const struct {
        const char* name;
        const char* value;
        int code;
        const char* cli;
    } cases[] = {
        {"size", "x", KALVERO_ERROR_USAGE, "--size x -o x.png"},
        {"size", "1001", KALVERO_ERROR_USAGE, "--size=1001 -o x.png"},
        {"width", "0", KALVERO_ERROR_USAGE, "--width 0 -o x.png"},
        {"color", "nope", KALVERO_ERROR_USAGE, "--color nope -o x.png"},
        {"gradient", "sideways", KALVERO_ERROR_USAGE, "--gradient sideways -o x.png"},
        {"shadow", "maybe", KALVERO_ERROR_USAGE, "--csv shadow.csv -o '{n}.png'"},
        {"shadow-colour", "navy", KALVERO_ERROR_USAGE, "--shadow-colour navy -o x.png"},
        {"font", "", KALVERO_ERROR_USAGE, "--font '' -o x.png"},
        {"font", "/nonexistent/x.ttf", KALVERO_ERROR_FILE, "--font /nonexistent/x.ttf -o x.png"},
        {"preset", "shiny", KALVERO_ERROR_USAGE, "--preset shiny -o x.png"},
    };
    kalvero_style* style = style_of("size", "50", NULL);
    /* A snapshot to compare with after each refusal: setting the size to "x" must leave the 50 in
       place, not clear it. */
    kalvero_style* before = kalvero_style_copy(style);
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        const int code = kalvero_style_set(style, cases[c].name, cases[c].value);
        char* expected = cli_message(cases[c].cli);
        /* The code is checked twice, as the setter returns it and as the library remembers it for
           kalvero_last_error_code. */
        CHECK(code == cases[c].code && kalvero_last_error_code() == code, "%s %s: code %d", cases[c].name,
              cases[c].value, code);
        CHECK(strcmp(kalvero_last_error(), expected) == 0, "%s %s: \"%s\", kalvero-render \"%s\"", cases[c].name,
              cases[c].value, kalvero_last_error(), expected);
        free(expected);
        CHECK(kalvero_style_equal(style, before), "%s %s changed the style", cases[c].name, cases[c].value);
    }
    /* The name is one the command line knows, but it concerns where images go and not how one
       looks, so a style refuses it with a message of its own. */
    CHECK(kalvero_style_set(style, "output", "x.png") == KALVERO_ERROR_USAGE &&
              strcmp(kalvero_last_error(), "--output: not an option of one image") == 0,
          "output: %s", kalvero_last_error());
    char* value = NULL;
    /* A failed get leaves the caller's pointer at NULL, so there is nothing to free. */
    CHECK(kalvero_style_get(style, "sise", &value) == KALVERO_ERROR_USAGE && value == NULL &&
              strcmp(kalvero_last_error(), "unknown option \"--sise\" (did you mean --size?)") == 0,
          "get sise: %s", kalvero_last_error());

    /* A text too large to render fails the render with kalvero-render's message. */
    kalvero_style_set(style, "size", "1000");
    CHECK(kalvero_render(style, "WWWWWWWWWWWWWWWWWWWW") == NULL && kalvero_last_error_code() == KALVERO_ERROR_RENDER,
          "too large: %d", kalvero_last_error_code());
    char* expected = cli_message("--size 1000 --text WWWWWWWWWWWWWWWWWWWW -o x.png");
    CHECK(strcmp(kalvero_last_error(), expected) == 0, "too large: \"%s\"", kalvero_last_error());
    free(expected);
    /* So does a text longer than one image takes. */
    enum { Long = 70000 };
    char* text = malloc(Long + 1);
    memset(text, 'i', Long);
    text[Long] = 0;
    /* A NULL value takes the option out, back to its default. Otherwise the size of 1000 would
       still be there and the render could fail for that instead of for the length of the text. */
    kalvero_style_set(style, "size", NULL);
    CHECK(kalvero_render(style, text) == NULL && kalvero_last_error_code() == KALVERO_ERROR_RENDER, "a long text");
    /* The words around the text and the NUL take 17 characters, well within the 64 added. */
    char* long_args = malloc(Long + 64);
    snprintf(long_args, Long + 64, "--text %s -o x.png", text);
    expected = cli_message(long_args);
    CHECK(strcmp(kalvero_last_error(), expected) == 0, "a long text: \"%s\", \"%s\"", kalvero_last_error(), expected);
    free(expected);
    free(long_args);
    free(text);
    /* A missing document and a missing texture are file errors; nothing is left behind. */
    kalvero_style_set(style, "size", NULL);
    CHECK(kalvero_style_load(style, "/nonexistent/logo.art") == KALVERO_ERROR_FILE, "load: %s", kalvero_last_error());
    expected = cli_message("/nonexistent/logo.art -o x.png");
    CHECK(strcmp(kalvero_last_error(), expected) == 0, "load: \"%s\", \"%s\"", kalvero_last_error(), expected);
    free(expected);
    /* Unlike a font file, which the setter refuses at once when it is missing, a texture's path is
       only stored. The render opens it and reports the file error. */
    CHECK(kalvero_style_set(style, "texture", "/nonexistent/t.png") == 0, "a texture is read when drawn");
    CHECK(kalvero_render(style, NULL) == NULL && kalvero_last_error_code() == KALVERO_ERROR_FILE, "texture");
    expected = cli_message("--texture /nonexistent/t.png -o x.png");
    CHECK(strcmp(kalvero_last_error(), expected) == 0, "texture: \"%s\", \"%s\"", kalvero_last_error(), expected);
    free(expected);
    kalvero_style_free(before);
    kalvero_style_free(style);
}

/* The bytes of two styles' renders are the same. */
static int same_render(const kalvero_style* a, const kalvero_style* b) {
    kalvero_image* x = kalvero_render(a, NULL);
    kalvero_image* y = kalvero_render(b, NULL);
    /* If a render fails, both sides may be empty and compare as equal, but encode has then already
       counted the failure. */
    bytes p = encode(x, "png"), q = encode(y, "png");
    const int same = bytes_equal(&p, &q);
    bytes_free(&p);
    bytes_free(&q);
    kalvero_image_free(x);
    kalvero_image_free(y);
    return same;
}

/* Every option reads back in a form its setter takes, and a value taken out
 * again is its default. The panel's colour, which a swatch of a group that is
 * off shows, reads as its red, green and blue: set again, a plain colour that
 * looks the same. */
static void test_options_read_back(void) {
    /* Never changed, so it stays the start-up style that the other one must come back to. */
    kalvero_style* start = kalvero_style_new();
    /* Several options start away from their defaults, so that reading back is tried on switches,
       numbers, colours in use and named choices, not on defaults alone. */
    kalvero_style* style = style_of("shadow", "1", "gradient", "bottom-to-top", "stroke", "2", "width", "200",
                                    "png-compression", "4", "texture-mode", "stretched", "align", "right", NULL);
    /* 76 is the number of options and so the first index past the end, where the name is NULL and
       the kind 0. An option added to the library needs the number changed here in all three
       places. */
    CHECK(kalvero_option_count() == 76 && kalvero_option_name(76) == NULL && kalvero_option_kind(76) == 0,
          "%zu options", kalvero_option_count());
    /* Each option is taken out once it has been read, so later ones are read from a style closer
       and closer to the start-up one, and after the last round the two must be equal. */
    for (size_t i = 0; i < kalvero_option_count(); ++i) {
        const char* name = kalvero_option_name(i);
        char* value = NULL;
        CHECK(kalvero_style_get(style, name, &value) == 0 && value, "get %s", name);
        /* An empty value stands for an option with nothing set, as "preset" reads when there is
           none, and is not given back to the setter. */
        if (value && *value) {
            /* The value is set on a copy, which leaves the style itself as the reference to
               compare with. */
            kalvero_style* again = kalvero_style_copy(style);
            CHECK(kalvero_style_set(again, name, value) == 0, "set %s \"%s\": %s", name, value, kalvero_last_error());
            /* Setting the panel's colour makes it a colour of its own, so the styles may differ
               although nothing visible does. For that one value, equal renders are accepted
               instead. */
            CHECK(kalvero_style_equal(again, style) || (strcmp(value, "#F0F0F0") == 0 && same_render(again, style)),
                  "%s \"%s\" does not read back", name, value);
            kalvero_style_free(again);
        }
        kalvero_free(value);
        kalvero_style_set(style, name, NULL);
    }
    CHECK(kalvero_style_equal(style, start), "every option taken out leaves the start-up style");
    char* value = NULL;
    kalvero_style_get(start, "shadow-color", &value);
    CHECK(strcmp(value, "#F0F0F0") == 0, "a shadow that is off shows the panel's colour: %s", value);
    kalvero_free(value);
    /* The colour is set while the shadow is still off, and turning the switch on must not replace
       it. Each digit of the short form is doubled: F80 reads back as FF8800. */
    kalvero_style_set(style, "shadow-color", "#F80");
    kalvero_style_set(style, "shadow", "1");
    kalvero_style_get(style, "shadow-color", &value);
    CHECK(strcmp(value, "#FF8800") == 0, "the colour set before the switch stays: %s", value);
    kalvero_free(value);
    kalvero_style_free(style);
    kalvero_style_free(start);
}

/* Turns a style made of a document and options into bytes and back, and checks that the two are
   equal, still behave alike when an option is taken out, and render the same. */
static void test_bytes_of_a_style(void) {
    char path[1024];
    snprintf(path, sizeof path, "%s/badge.art", examples);
    kalvero_style* style = kalvero_style_new();
    kalvero_style_load(style, path);
    /* A backslash, a line break and an equals sign are what a format of Name=value lines has to
       escape, so a text with all three shows whether it comes back whole. */
    kalvero_style_set(style, "text", "a\\b\nc=d");
    kalvero_style_set(style, "width", "300");
    /* An option set to 0 is not the same as an option not set: it holds over whatever the document
       says of the shadow. */
    kalvero_style_set(style, "shadow", "0");
    char* data = NULL;
    size_t size = 0;
    CHECK(kalvero_style_to_bytes(style, &data, &size) == 0 && size > 0, "to bytes");
    kalvero_style* again = kalvero_style_from_bytes(data, size);
    CHECK(again && kalvero_style_equal(again, style), "a style rebuilt from its bytes");
    /* Taking the option out of both uncovers what lies beneath. Had the bytes kept only the merged
       result, the rebuilt style would have no document value to fall back to and the two could
       differ. */
    kalvero_style_set(again, "shadow", NULL);
    kalvero_style_set(style, "shadow", NULL);
    CHECK(kalvero_style_equal(again, style), "its options stay options");
    kalvero_image* a = kalvero_render(style, NULL);
    kalvero_image* b = kalvero_render(again, NULL);
    bytes x = encode(a, "png"), y = encode(b, "png");
    CHECK(bytes_equal(&x, &y), "and it renders the same");
    bytes_free(&x);
    bytes_free(&y);
    kalvero_image_free(a);
    kalvero_image_free(b);
    kalvero_style_free(again);
    /* Bytes that end too early must be refused as a whole, not give a style with part of its
       options. */
    CHECK(kalvero_style_from_bytes(data, size - 2) == NULL && kalvero_last_error_code() == KALVERO_ERROR_USAGE,
          "cut bytes");
    /* 14 is the length of the text without its NUL. */
    CHECK(kalvero_style_from_bytes("[text]\nText=x\n", 14) == NULL, "a document is no style's bytes");
    /* Freed only here, since the check on cut bytes reads the same buffer again. */
    kalvero_free(data);
    kalvero_style_free(style);
}

/* The presets are the command line's, go over a document as --preset does, and
 * stay with a style through its bytes; a load forgets them. */
static void test_presets(void) {
    /* listed begins as an empty string because strcat needs an end to append to, and its 1024
       bytes must hold every preset's name with a line break. */
    char command[2048], listed[1024] = "", path[1024], args[2048];
    snprintf(command, sizeof command, "%s --list-presets", render_exe);
    bytes names = run(command, NULL);
    for (size_t i = 0; i < kalvero_preset_count(); ++i) {
        strcat(listed, kalvero_preset_name(i));
        strcat(listed, "\n");
    }
    /* Comparing the joined list as one string checks the order of the names as well as their
       spelling. The NUL that run puts after the output makes this possible. */
    CHECK(kalvero_preset_count() == 12 && kalvero_preset_name(12) == NULL && names.data &&
              strcmp((char*)names.data, listed) == 0,
          "presets: %s", listed);
    bytes_free(&names);

    snprintf(path, sizeof path, "%s/logo.art", examples);
    kalvero_style* style = kalvero_style_new();
    /* The preset comes before the load here, so that the load has one to forget. Below, gold is
       set after it and has to stay. */
    CHECK(kalvero_style_set(style, "preset", "ice") == 0 && kalvero_style_load(style, path) == 0, "load");
    char* value = NULL;
    kalvero_style_get(style, "preset", &value);
    CHECK(value && *value == 0, "a load forgets the preset: \"%s\"", value);
    kalvero_free(value);
    CHECK(kalvero_style_set(style, "preset", "gold") == 0 && kalvero_style_set(style, "angle", "5") == 0, "gold");
    kalvero_image* image = kalvero_render(style, NULL);
    bytes ours = encode(image, "png");
    snprintf(args, sizeof args, "%s --preset gold --angle 5", path);
    bytes theirs = cli_image(args, "png");
    CHECK(ours.size > 0 && bytes_equal(&ours, &theirs), "a preset over a document");
    bytes_free(&theirs);
    kalvero_image_free(image);

    char* data = NULL;
    size_t size = 0;
    kalvero_style_to_bytes(style, &data, &size);
    kalvero_style* again = kalvero_style_from_bytes(data, size);
    /* The bytes are freed before the rebuilt style is used, so the checks below also need it to
       hold nothing that points into them. */
    kalvero_free(data);
    kalvero_style_get(again, "preset", &value);
    CHECK(again && kalvero_style_equal(again, style) && strcmp(value, "gold") == 0, "the preset through bytes");
    kalvero_free(value);
    /* Without the preset the render must differ from the one made with gold, which shows that the
       preset was really in effect and not just a stored name. ours is kept from above for this. */
    kalvero_style_set(again, "preset", NULL);
    image = kalvero_render(again, NULL);
    theirs = encode(image, "png");
    CHECK(!bytes_equal(&ours, &theirs) && !kalvero_style_equal(again, style), "a preset taken out");
    bytes_free(&ours);
    bytes_free(&theirs);
    kalvero_image_free(image);
    kalvero_style_free(again);
    kalvero_style_free(style);
}

/* NULL in place of a handle, a name or a path must give an error or an empty answer and not a
   crash. The messages name the function that was called. */
static void test_null_handles(void) {
    CHECK(kalvero_style_set(NULL, "size", "3") == KALVERO_ERROR_USAGE &&
              strcmp(kalvero_last_error(), "kalvero_style_set: the style is NULL") == 0,
          "set NULL: %s", kalvero_last_error());
    CHECK(kalvero_render(NULL, "x") == NULL && kalvero_last_error_code() == KALVERO_ERROR_USAGE, "render NULL");
    CHECK(kalvero_style_copy(NULL) == NULL, "copy NULL");
    kalvero_style* style = kalvero_style_new();
    CHECK(kalvero_style_set(style, NULL, "3") == KALVERO_ERROR_USAGE, "a NULL name");
    CHECK(kalvero_style_load(style, NULL) == KALVERO_ERROR_USAGE, "a NULL path");
    CHECK(kalvero_style_equal(style, NULL) == 0, "equal NULL");
    /* The readers have no error code to return, so for a NULL image they answer as for an empty
       one: 0 or NULL. */
    CHECK(kalvero_image_width(NULL) == 0 && kalvero_image_pixels(NULL) == NULL &&
              kalvero_image_warning_count(NULL) == 0 && kalvero_image_warning(NULL, 0) == NULL,
          "the readers of a NULL image");
    unsigned char* data = NULL;
    size_t size = 0;
    CHECK(kalvero_image_encode(NULL, "png", &data, &size) == KALVERO_ERROR_USAGE && data == NULL, "encode NULL");
    /* A style is no image. */
    CHECK(kalvero_image_encode((const kalvero_image*)style, "png", &data, &size) == KALVERO_ERROR_USAGE &&
              strcmp(kalvero_last_error(), "kalvero_image_encode: not a live image") == 0,
          "a style as an image: %s", kalvero_last_error());
    /* As with free, releasing NULL does nothing, so callers can clean up without checking first. */
    kalvero_style_free(NULL);
    kalvero_image_free(NULL);
    kalvero_free(NULL);
    kalvero_style_free(style);
}

/* --- Threads: one style read by every thread, a style of each thread's own,
 * and a failure that stays on its own thread. */

enum { Threads = 8, Rounds = 6 };
/* Set by the main thread before it starts the others and freed after it has joined them. In
   between it is only read, as is expected_png, so neither needs a lock. */
static kalvero_style* shared_style;
static bytes expected_png;

/* Renders in turns from the shared style and its own and compares each result with expected_png.
   The index comes in, and the verdict goes out, inside the thread's pointer, so nothing has to be
   allocated. */
static void* render_thread(void* arg) {
    const int index = (int)(size_t)arg;
    int same = 1;
    /* The same options as the shared style's, so both must give the same bytes. The fixed seed is
       what makes the noise repeatable. */
    kalvero_style* own = style_of("noise", "30", "seed", "3", "angle", "15", NULL);
    for (int round = 0; round < Rounds; ++round) {
        /* Rounds 0, 2 and 4 draw the shared style, and 1, 3 and 5 the thread's own. */
        kalvero_image* image = kalvero_render((round & 1) ? own : shared_style, "Threads");
        bytes png = {NULL, 0};
        /* One bad round makes the verdict 0 for good. The chain stops at a NULL image, which is
           then neither encoded nor compared. */
        same &= image && kalvero_image_encode(image, "png", &png.data, &png.size) == 0 &&
                bytes_equal(&png, &expected_png);
        bytes_free(&png);
        kalvero_image_free(image);
    }
    kalvero_style_free(own);
    /* Only thread 0 makes a call that fails. The others expect no error at all, so one that leaked
       over from thread 0 would show. */
    if (index == 0) {
        kalvero_style* style = kalvero_style_new();
        kalvero_style_set(style, "size", "x");
        kalvero_style_free(style);
        /* Read after the style is freed, so the error must also outlast a later call that
           succeeds. */
        same &= kalvero_last_error_code() == KALVERO_ERROR_USAGE;
    } else {
        same &= kalvero_last_error_code() == KALVERO_OK && strcmp(kalvero_last_error(), "") == 0;
    }
    /* A failed thread returns NULL, which is what the CHECK after pthread_join tests for. */
    return (void*)(size_t)same;
}

/* An image drawn on one thread, encoded and freed on another while the
 * first draws on. */
static kalvero_image* handed[Threads];

static void* encode_thread(void* arg) {
    kalvero_image* image = handed[(size_t)arg];
    bytes png = {NULL, 0};
    const int same = kalvero_image_encode(image, "png", &png.data, &png.size) == 0 && bytes_equal(&png, &expected_png);
    bytes_free(&png);
    kalvero_image_free(image);
    return (void*)(size_t)same;
}

/* Needs shared_style and expected_png to be set for the same options, as test_threads does before
   calling it. */
static void test_images_change_threads(void) {
    pthread_t threads[Threads];
    /* All images are drawn before the first thread starts, so each thread finds its slot filled. */
    for (int i = 0; i < Threads; ++i) handed[i] = kalvero_render(shared_style, "Threads");
    for (int i = 0; i < Threads; ++i) pthread_create(&threads[i], NULL, encode_thread, (void*)(size_t)i);
    /* The main thread goes on drawing the style that the handed images came from, so an encode or
       a free that disturbed anything shared would show in these bytes too. */
    for (int round = 0; round < Rounds; ++round) {
        kalvero_image* image = kalvero_render(shared_style, "Threads");
        bytes png = encode(image, "png");
        CHECK(bytes_equal(&png, &expected_png), "a render while other threads encode");
        bytes_free(&png);
        kalvero_image_free(image);
    }
    for (int i = 0; i < Threads; ++i) {
        void* same = NULL;
        pthread_join(threads[i], &same);
        CHECK(same, "an image encoded on thread %d is not the one drawn", i);
    }
}

/* Two passes over the same statics: first threads that each render for themselves, then images
   passed from one thread to another. */
static void test_threads(void) {
    shared_style = style_of("noise", "30", "seed", "3", "angle", "15", NULL);
    kalvero_image* image = kalvero_render(shared_style, "Threads");
    /* Drawn while no other thread runs, as the reference that the threads' bytes are compared
       with. */
    expected_png = encode(image, "png");
    kalvero_image_free(image);
    pthread_t threads[Threads];
    for (int i = 0; i < Threads; ++i) pthread_create(&threads[i], NULL, render_thread, (void*)(size_t)i);
    for (int i = 0; i < Threads; ++i) {
        void* same = NULL;
        pthread_join(threads[i], &same);
        CHECK(same, "thread %d rendered other bytes or saw another thread's error", i);
    }
    /* Only after every join, since the threads read both the bytes and the style until they end. */
    bytes_free(&expected_png);
    kalvero_style_free(shared_style);

    /* Again without noise: labels kept, and lent to the images drawn on them. */
    shared_style = style_of("angle", "15", "shadow", "1", NULL);
    image = kalvero_render(shared_style, "Threads");
    expected_png = encode(image, "png");
    kalvero_image_free(image);
    test_images_change_threads();
    bytes_free(&expected_png);
    kalvero_style_free(shared_style);
}

/* Exits with 2 for a wrong number of arguments and 1 for failed checks, so the two can be told
   apart. */
int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: c_api_test KALVERO_RENDER EXAMPLES_DIR SCRATCH_DIR\n");
        return 2;
    }
    render_exe = argv[1];
    examples = argv[2];
    scratch = argv[3];
    CHECK(strcmp(kalvero_version(), KALVERO_TEST_VERSION) == 0, "version %s", kalvero_version());
    /* The tests run one after another on this thread. Each makes its own styles and writes the
       scratch files that it reads, so none depends on what an earlier one left behind. */
    test_threads();
    test_bytes_match_the_command_line();
    test_pixels_and_warnings();
    test_refusals();
    test_options_read_back();
    test_bytes_of_a_style();
    test_presets();
    test_null_handles();
    if (failures) fprintf(stderr, "c_api_test: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
