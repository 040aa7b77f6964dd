# Makes the users' guide page: README.ja.md through Python-Markdown (its tables extension), in
# a page of its own with the Japanese font and framed tables.
# cmake -DMARKDOWN=markdown_py -DSOURCE=README.ja.md -DTEMPLATE=guide.html.in -DOUTPUT=x.html -P guide.cmake
execute_process(COMMAND "${MARKDOWN}" -e utf-8 -o html -x tables "${SOURCE}"
                OUTPUT_VARIABLE body COMMAND_ERROR_IS_FATAL ANY)
file(READ "${TEMPLATE}" page)
string(REPLACE "@BODY@" "${body}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
