/* libkalvero: Kalvero's engine as a C library.
 *
 * A style holds every setting of a look and the options of one image, each
 * set by the name kalvero-render's command line gives it, without the dashes,
 * and a value as the command line takes it:
 *
 *     kalvero_style* style = kalvero_style_new();
 *     kalvero_style_set(style, "size", "40");
 *     kalvero_style_set(style, "shadow", "1");
 *     kalvero_style_set(style, "shadow-color", "navy");
 *     kalvero_image* image = kalvero_render(style, "Kalvero");
 *     unsigned char* png;
 *     size_t size;
 *     kalvero_image_encode(image, "png", &png, &size);
 *     ...
 *     kalvero_free(png);
 *     kalvero_image_free(image);
 *     kalvero_style_free(style);
 *
 * A style renders what kalvero-render renders with the same options (in any
 * order: the group switches such as "shadow" apply before the values, as on
 * the command line), and an encoded image holds the bytes kalvero-render
 * writes for them.
 *
 * Errors: a call that fails returns non-zero (or NULL) and leaves the reason
 * in kalvero_last_error() and its kind in kalvero_last_error_code(), both
 * kept per thread until that thread's next failing call. The messages are
 * kalvero-render's own ("--size: expected a whole number from 1 to 1000, got
 * \"x\""). A failed call leaves its style as it was.
 *
 * Threads: a style is changed by one thread at a time; any number of threads
 * may render from one style at once while nobody changes it, and renders on
 * different styles run side by side without limit. An image is read-only and
 * may be read and encoded on any number of threads at once. Every call is
 * safe to make from any thread.
 *
 * Handles: a NULL style or image is refused with KALVERO_ERROR_USAGE and a
 * message, never a crash; a handle used after it was freed is a caller's
 * error, as with free(). Nothing writes a file unless asked to
 * (kalvero_style_save, kalvero_image_save). No C++ exception leaves the
 * library.
 */
#ifndef KALVERO_KALVERO_H
#define KALVERO_KALVERO_H

#include <stddef.h>

#if defined(KALVERO_BUILDING_LIBRARY) && defined(__GNUC__)
#define KALVERO_API __attribute__((visibility("default")))
#else
#define KALVERO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kalvero_style kalvero_style;
typedef struct kalvero_image kalvero_image;

/* What a failure was. */
enum {
    KALVERO_OK = 0,
    /* An option or value the command line refuses (where kalvero-render
     * exits with 2), or an argument the call cannot take, such as NULL. */
    KALVERO_ERROR_USAGE = 1,
    /* A document, font file, texture or output that cannot be read or
     * written. */
    KALVERO_ERROR_FILE = 2,
    /* The image cannot be made: a text too large to render, no memory left. */
    KALVERO_ERROR_RENDER = 3
};

/* The kinds of value an option takes; see kalvero_option_kind. */
enum {
    KALVERO_OPTION_SWITCH = 1, /* "0" or "1" (also no/yes, false/true, off/on) */
    KALVERO_OPTION_NUMBER = 2, /* a whole number */
    KALVERO_OPTION_COLOR = 3,  /* RRGGBB, #RRGGBB, #RGB or a CSS name */
    KALVERO_OPTION_TEXT = 4    /* a text, a font, a file or a word from a list */
};

/* The kinds of warning a render gives; see kalvero_image_warning_kind. */
enum {
    KALVERO_WARNING_FONT = 1, /* a family not installed, characters no font has */
    KALVERO_WARNING_CUT = 2   /* a text larger than the fixed image size */
};

/* The library's version, as "0.1". */
KALVERO_API const char* kalvero_version(void);

/* Why the calling thread's last failing call failed, or "" when none has. */
KALVERO_API const char* kalvero_last_error(void);
/* Its kind: one of KALVERO_ERROR_..., KALVERO_OK when no call has failed. */
KALVERO_API int kalvero_last_error_code(void);

/* Frees memory the library handed out (encoded images, values); NULL is
 * allowed. */
KALVERO_API void kalvero_free(void* memory);

/* --- Options: every name kalvero_style_set takes, with its kind. */

KALVERO_API size_t kalvero_option_count(void);
/* The name of option Index (0 .. count - 1), such as "shadow-color"; NULL
 * past the end. */
KALVERO_API const char* kalvero_option_name(size_t index);
/* Its KALVERO_OPTION_... kind; 0 past the end. */
KALVERO_API int kalvero_option_kind(size_t index);

/* --- Styles. */

/* A style with the editor's start-up settings, as kalvero-render has them
 * without a document or options; NULL when out of memory. */
KALVERO_API kalvero_style* kalvero_style_new(void);
KALVERO_API void kalvero_style_free(kalvero_style* style);
KALVERO_API kalvero_style* kalvero_style_copy(const kalvero_style* style);

/* Sets an option of one image: the settings of the look ("size", "40";
 * "shadow", "1"; "shadow-color", "navy"; "font", a family or a font file;
 * "text") and the options of the image ("width", "height", "padding",
 * "align", "seed", "quality", "png-compression", "matte"), each as a cell of
 * a kalvero-render --csv table takes it. Setting a name again replaces its
 * value. A NULL value takes the option back out, as if it had never been
 * set. 0 on success; KALVERO_ERROR_USAGE for a name or value the command line
 * refuses, KALVERO_ERROR_FILE for a font file that cannot be read. */
KALVERO_API int kalvero_style_set(kalvero_style* style, const char* name, const char* value);

/* The value of an option as the style renders it, in the form
 * kalvero_style_set takes: "1" or "0", "40", "#000080", "left-to-right". An
 * option that is off or left to the image reads as "": "gradient" and
 * "texture" when off, "width" and "height" when the image fits the text,
 * "png-compression" when the fast default is used, "quality" when not given
 * (WebP then lossless). *value is freed with kalvero_free. 0 on success,
 * KALVERO_ERROR_USAGE for an unknown name. */
KALVERO_API int kalvero_style_get(const kalvero_style* style, const char* name, char** value);

/* Makes the style the look of a .art document, as kalvero-render
 * DOCUMENT.art gives it: the start-up settings with the document loaded.
 * The settings set before are forgotten; the image's options ("width" ...
 * "matte") stay. KALVERO_ERROR_FILE for a document that cannot be read. */
KALVERO_API int kalvero_style_load(kalvero_style* style, const char* art_path);
/* Writes the style's settings as a document the editor opens, the bytes
 * kalvero-render --save-art writes; the file is replaced whole or not at
 * all. */
KALVERO_API int kalvero_style_save(const kalvero_style* style, const char* art_path);

/* The style as bytes, and a style made from them: everything the style holds,
 * to rebuild it in another process or on another machine (the fonts are
 * looked up there). *data is freed with kalvero_free. from_bytes gives NULL
 * with KALVERO_ERROR_USAGE for bytes to_bytes did not make. */
KALVERO_API int kalvero_style_to_bytes(const kalvero_style* style, char** data, size_t* size);
KALVERO_API kalvero_style* kalvero_style_from_bytes(const char* data, size_t size);

/* Whether two styles render the same for every text (1) or not (0). */
KALVERO_API int kalvero_style_equal(const kalvero_style* a, const kalvero_style* b);

/* --- Rendering. */

/* Renders utf8_text (lines separated by line breaks) in the style; NULL takes
 * the style's own "text". The image fits the text with the style's padding
 * unless the style fixes its width or height. NULL on failure. */
KALVERO_API kalvero_image* kalvero_render(const kalvero_style* style, const char* utf8_text);
KALVERO_API void kalvero_image_free(kalvero_image* image);

KALVERO_API int kalvero_image_width(const kalvero_image* image);
KALVERO_API int kalvero_image_height(const kalvero_image* image);
/* The pixels: R, G, B, A (straight alpha) per pixel, the top row first,
 * 4 * width bytes per row without padding. Every pixel is opaque unless the
 * style is transparent. Valid until the image is freed. An opaque image makes
 * them at the first call (an image that is only encoded never needs them);
 * NULL when there is no memory for them. */
KALVERO_API const unsigned char* kalvero_image_pixels(const kalvero_image* image);
/* 1 when the style was transparent (the pixels carry alpha), else 0. */
KALVERO_API int kalvero_image_transparent(const kalvero_image* image);

/* What the render could not show as asked, one sentence each, as
 * kalvero-render warns: "the text is 812 x 74 but the image is 592 x 163; it
 * is cut". The strings live as long as the image. */
KALVERO_API size_t kalvero_image_warning_count(const kalvero_image* image);
KALVERO_API const char* kalvero_image_warning(const kalvero_image* image, size_t index);
/* KALVERO_WARNING_FONT or KALVERO_WARNING_CUT; 0 past the end. */
KALVERO_API int kalvero_image_warning_kind(const kalvero_image* image, size_t index);

/* The image encoded as kalvero-render writes it: format "png", "jpg" (or
 * "jpeg"), "gif", "bmp", "webp" or "avif", in any case, with the style's
 * quality, png-compression and matte. A transparent style gives a PNG, WebP
 * or AVIF real alpha and a GIF its transparent colour; a JPEG, GIF or BMP
 * shows the matte behind the text (the image is drawn once more over it).
 * *data is freed with kalvero_free. */
KALVERO_API int kalvero_image_encode(const kalvero_image* image, const char* format, unsigned char** data,
                                     size_t* size);
/* Writes the image to a file in the format its extension names (.png, .jpg,
 * .jpeg, .gif, .bmp, .webp, .avif), replacing it whole or not at all. */
KALVERO_API int kalvero_image_save(const kalvero_image* image, const char* path);

#ifdef __cplusplus
}
#endif

#endif
